// The compact dialog in which the user picks the active agent's model, pins
// favourites and sets the reasoning level. It only shows what the agent last
// reported and hands every choice up; the agent's answer changes the props.
import type { TargetedKeyboardEvent } from "preact";
import { useEffect, useId, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { MAX_FAVORITE_MODELS, REASONING_LEVEL_LABELS, REASONING_LEVELS, type ReasoningLevel } from "../../core/catalogues";
import { LineIcon } from "../components/LineIcon";
import { DialogHeader } from "../components/DialogFrame";
import { useModalKeyboard } from "../components/keyboardPlace";
import {
  formatContextWindow,
  reasoningLevelOf,
  sortModelsForPicker,
  stepListIndex,
  toggleFavorite,
  type ModelOption,
} from "./modelList";
import { ProviderLogo } from "./ProviderLogo";
import { SpokenPause } from "../components/spokenPieces";

export interface ModelPickerProps {
  open: boolean;
  onClose: () => void;
  models: readonly ModelOption[];
  /** The agent's list has not arrived yet. */
  loading?: boolean;
  /** Asks the agent for its list again, after it did not come. */
  onAskAgain?: () => void;
  selectedModelId: string;
  favoriteModelIds: readonly string[];
  /** The agent's level as reported; anything unknown shows as off. */
  reasoningEffort: string;
  onSelectModel: (model: ModelOption) => void;
  onChangeFavorites: (ids: string[]) => void;
  onChangeReasoningEffort: (level: ReasoningLevel) => void;
}

export const FAVORITE_LIMIT_WARNING =
  `Можно закрепить не более ${MAX_FAVORITE_MODELS} избранных моделей. Снимите ★ с одной из них, чтобы добавить новую.`;

const DISABLED_LEVEL_STYLE = { opacity: 0.45 };

// The rows and their stars are two columns of equal rows (a row is as high as
// its star's slot): a listbox holds only its options, so the stars stand beside it.
const ROW_HEIGHT = "58px";
const LIST_SCROLL_STYLE = { maxHeight: "52vh", overflowY: "auto", padding: "4px 18px 8px" } as const;
const ROWS_STYLE = { display: "grid", gridTemplateColumns: "minmax(0, 1fr) auto", columnGap: "4px" } as const;
const COLUMN_STYLE = { display: "flex", flexDirection: "column", gap: "4px", minWidth: 0 } as const;
const STAR_SLOT_STYLE = { display: "flex", alignItems: "center", height: ROW_HEIGHT } as const;

/** How long the picker waits for the agent's list before it says the list has not come. */
export const MODEL_LIST_WAIT_MS = 6_000;
export const MODEL_LIST_MISSING = "Агент не прислал список моделей.";

// Whether a list awaited since `waiting` turned true (or since the last `again`) is overdue.
function useOverdueList(waiting: boolean): [overdue: boolean, again: () => void] {
  const [overdue, setOverdue] = useState(false);
  const [round, setRound] = useState(0);
  useEffect(() => {
    setOverdue(false);
    if (!waiting) return undefined;
    const timer = setTimeout(() => setOverdue(true), MODEL_LIST_WAIT_MS);
    return () => clearTimeout(timer);
  }, [waiting, round]);
  return [overdue, () => setRound((count) => count + 1)];
}

export function ModelPicker(props: ModelPickerProps) {
  const { open, onClose, models, selectedModelId, favoriteModelIds, onSelectModel, onChangeFavorites } = props;
  const [search, setSearch] = useState("");
  const [highlight, setHighlight] = useState(-1);
  const [limitWarning, setLimitWarning] = useState(false);
  const searchField = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const dialog = useRef<HTMLDivElement>(null);
  const rowIds = useId();
  useModalKeyboard(dialog, open);
  // The query and row count the highlight was last placed for.
  const placedFor = useRef<{ query: string; count: number } | null>(null);

  const rows = useMemo(() => sortModelsForPicker(models, favoriteModelIds, search), [models, favoriteModelIds, search]);
  const favoriteCount = new Set(favoriteModelIds).size;
  const awaitingList = open && rows.length === 0 && props.loading === true;
  const [listOverdue, waitAgain] = useOverdueList(awaitingList);

  // Before the first paint of an opening, so a search left from last time never shows.
  useLayoutEffect(() => {
    if (!open) {
      placedFor.current = null;
      return;
    }
    if (placedFor.current === null) {
      const initial = sortModelsForPicker(models, favoriteModelIds, "");
      setSearch("");
      setLimitWarning(false);
      setHighlight(initial.length === 0 ? -1 : Math.max(0, initial.findIndex((m) => m.id === selectedModelId)));
      placedFor.current = { query: "", count: initial.length };
      return;
    }
    // A new query or a list that arrived after opening starts again at the top.
    if (placedFor.current.query !== search || placedFor.current.count !== rows.length) {
      placedFor.current = { query: search, count: rows.length };
      setHighlight(rows.length === 0 ? -1 : 0);
    }
  }, [open, search, rows.length]);

  useEffect(() => {
    if (!open) return;
    const timer = setTimeout(() => searchField.current?.focus(), 0);
    return () => clearTimeout(timer);
  }, [open]);

  useEffect(() => {
    if (!open || highlight < 0) return;
    const row = list.current?.querySelector<HTMLElement>(`[data-row="${highlight}"]`);
    row?.scrollIntoView?.({ block: "nearest" });
  }, [open, highlight]);

  if (!open) return null;

  const pick = (model: ModelOption) => {
    onSelectModel(model);
    onClose();
  };

  const toggleStar = (model: ModelOption) => {
    const toggle = toggleFavorite(favoriteModelIds, model.id, MAX_FAVORITE_MODELS);
    if (toggle.limitReached) {
      setLimitWarning(true);
      return;
    }
    setLimitWarning(false);
    onChangeFavorites(toggle.nextFavorites);
  };

  const onKeyDown = (event: TargetedKeyboardEvent<HTMLElement>) => {
    switch (event.key) {
      case "ArrowDown":
      case "ArrowUp":
        event.preventDefault();
        setHighlight((index) => stepListIndex(index, rows.length, event.key === "ArrowDown" ? 1 : -1));
        return;
      case "Enter": {
        // Enter on a button (close, a star, a level) is that button's own.
        if (event.target instanceof Element && event.target.closest("button, a, select")) return;
        event.preventDefault();
        const row = rows[highlight];
        if (row) pick(row);
        return;
      }
      case "Escape":
        event.preventDefault();
        // The picker's Escape, not the workspace's as well.
        event.stopPropagation();
        onClose();
        return;
      default:
    }
  };

  const reasoningTarget = rows[highlight] ?? models.find((m) => m.id === selectedModelId) ?? rows[0];
  const reasoningLocked = reasoningTarget !== undefined && !reasoningTarget.supportsReasoning;
  const currentLevel = reasoningLevelOf(props.reasoningEffort);

  return (
    <div
      ref={dialog}
      class="zun-ps-backdrop"
      role="dialog"
      aria-modal="true"
      aria-label="Выбор модели и уровня размышлений"
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
      onKeyDown={onKeyDown}
    >
      {/* Focusable, so a click on plain text keeps the keys inside the dialog. */}
      <div class="zun-ps-modal is-compact" tabIndex={-1}>
        <DialogHeader
          icon={<LineIcon name="model" size={20} />}
          title="Выбор модели"
          subtitle={`Избранное: ${favoriteCount}/${MAX_FAVORITE_MODELS} · навигация ↑/↓, Enter, Esc`}
          closeLabel="Закрыть пикер моделей"
          onClose={onClose}
        />

        <div class="zun-model-search-row">
          <LineIcon name="search" size={16} />
          <input
            ref={searchField}
            class="zun-ps-input"
            type="text"
            value={search}
            placeholder="Поиск по названию модели или провайдеру..."
            aria-label="Поиск модели"
            onInput={(event) => setSearch(event.currentTarget.value)}
          />
          {search !== "" && (
            <button
              type="button"
              class="zun-ps-btn"
              onClick={() => {
                setSearch("");
                searchField.current?.focus();
              }}
            >
              Очистить
            </button>
          )}
        </div>

        {limitWarning && (
          <div class="zun-ps-alert" role="status">
            {FAVORITE_LIMIT_WARNING}
          </div>
        )}

        {/* What the list holds is said beside it: a listbox holds options and nothing else,
            and a star is a button of its own, not part of a row a reader hears as one. */}
        <div ref={list} data-model-list-area="" style={LIST_SCROLL_STYLE}>
          {awaitingList && listOverdue ? (
            <div class="zun-ps-muted zun-model-list-missing" role="status">
              {MODEL_LIST_MISSING}{" "}
              {props.onAskAgain && (
                <button
                  type="button"
                  class="zun-ps-btn"
                  onClick={() => {
                    props.onAskAgain?.();
                    waitAgain();
                    searchField.current?.focus();
                  }}
                >
                  Запросить снова
                </button>
              )}
            </div>
          ) : awaitingList ? (
            <div class="zun-ps-muted" role="status">
              <span class="zun-spin" aria-hidden="true">
                <LineIcon name="spinner" size={14} />
              </span>{" "}
              Загрузка списка моделей…
            </div>
          ) : rows.length === 0 ? (
            <div class="zun-ps-muted" role="status">{`Модели по запросу «${search}» не найдены`}</div>
          ) : null}
          {(
            <div style={ROWS_STYLE}>
              <div class="zun-model-list" role="listbox" aria-label="Список моделей">
                {rows.map((model, index) => (
                  <ModelRow
                    key={`${model.provider}\n${model.id}\n${index}`}
                    model={model}
                    index={index}
                    nameId={`${rowIds}-${index}`}
                    selected={model.id === selectedModelId}
                    highlighted={index === highlight}
                    onHover={() => {
                      if (index !== highlight) setHighlight(index);
                    }}
                    onPick={() => pick(model)}
                  />
                ))}
              </div>
              <div style={COLUMN_STYLE}>
                {rows.map((model, index) => (
                  <StarButton
                    key={`${model.provider}\n${model.id}\n${index}`}
                    nameId={`${rowIds}-${index}`}
                    favorite={favoriteModelIds.includes(model.id)}
                    onToggle={() => toggleStar(model)}
                  />
                ))}
              </div>
            </div>
          )}
        </div>

        <div class="zun-model-footer">
          <div class="zun-ps-section-title">Уровень размышлений</div>
          <div class="zun-ps-segmented" role="radiogroup" aria-label="Уровень размышлений">
            {REASONING_LEVELS.map((level) => (
              <button
                key={level}
                type="button"
                role="radio"
                aria-checked={level === currentLevel}
                class={level === currentLevel ? "zun-ps-seg-btn is-active" : "zun-ps-seg-btn"}
                disabled={reasoningLocked}
                style={reasoningLocked ? DISABLED_LEVEL_STYLE : undefined}
                onClick={() => props.onChangeReasoningEffort(level)}
              >
                {REASONING_LEVEL_LABELS[level]}
              </button>
            ))}
          </div>
          {reasoningLocked && (
            <div class="zun-ps-muted">{`Модель «${reasoningTarget.label}» не поддерживает настройку размышлений`}</div>
          )}
        </div>
      </div>
    </div>
  );
}

interface ModelRowProps {
  model: ModelOption;
  index: number;
  /** The id of the row's model name, which its star names too. */
  nameId: string;
  selected: boolean;
  highlighted: boolean;
  onHover: () => void;
  onPick: () => void;
}

function ModelRow({ model, index, nameId, selected, highlighted, onHover, onPick }: ModelRowProps) {
  const context = formatContextWindow(model.contextWindow);
  const classes = ["zun-model-item"];
  if (selected) classes.push("is-selected");
  if (highlighted) classes.push("is-highlighted");
  return (
    <div
      role="option"
      aria-selected={selected}
      class={classes.join(" ")}
      style={{ height: ROW_HEIGHT }}
      data-row={index}
      onMouseMove={onHover}
      onClick={onPick}
    >
      <ProviderLogo provider={model.provider} />
      <div class="zun-model-meta">
        <div class="zun-model-name">
          <span id={nameId}>{model.label}</span>
          {selected && <span aria-hidden="true"> ✓</span>}
        </div>
        <SpokenPause />
        <div class="zun-model-sub">
          {model.provider} · <code>{model.id}</code>
          {context !== undefined && ` · ${context}`}
        </div>
      </div>
      {model.supportsReasoning && (
        <span class="zun-ps-badge tone-accent" title="Поддерживает размышления">
          <SpokenPause />
          Reasoning
        </span>
      )}
    </div>
  );
}

/** A row's star, beside its row: pins the model or unpins it. */
function StarButton({ nameId, favorite, onToggle }: { nameId: string; favorite: boolean; onToggle: () => void }) {
  const starLabel = favorite ? "Убрать из избранного" : "Закрепить в избранном";
  return (
    <div style={STAR_SLOT_STYLE}>
      <button
        type="button"
        class={favorite ? "zun-star-btn is-fav" : "zun-star-btn"}
        aria-pressed={favorite}
        aria-label={starLabel}
        aria-describedby={nameId}
        title={favorite ? "Убрать из избранного" : "Добавить в избранное (★)"}
        onClick={onToggle}
      >
        {favorite ? "★" : "☆"}
      </button>
    </div>
  );
}
