// The quick switcher over agents, sessions, models, slash commands and
// actions, opened with ⌘K.
import type { JSX } from "preact";
import { useEffect, useId, useMemo, useRef, useState } from "preact/hooks";
import { DisplayName } from "../components/DisplayName";
import { PALETTE_CATEGORY_LABELS, searchPalette, type PaletteItem } from "./commandPalette";
import { useModalKeyboard } from "../components/keyboardPlace";
import { memo } from "../components/memo";
import { ariaKeyShortcuts } from "../components/keyHint";
import { SpokenPieces } from "../components/spokenPieces";

export interface CommandPaletteProps {
  open: boolean;
  items: readonly PaletteItem[];
  onSelect: (item: PaletteItem) => void;
  onClose: () => void;
}

export const PALETTE_PLACEHOLDER = "Поиск: @агенты, #диалоги, /команды, модели и действия...";

export const CommandPalette = memo(function CommandPalette({ open, items, onSelect, onClose }: CommandPaletteProps): JSX.Element | null {
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const modal = useRef<HTMLDivElement>(null);
  useModalKeyboard(modal, open);
  const listId = useId();
  const optionId = (index: number): string => `${listId}-${index}`;
  const rows = useMemo(() => searchPalette(items, query), [items, query]);
  // The items may change under an open palette: the selection stays on a row.
  const current = Math.min(selected, Math.max(0, rows.length - 1));

  useEffect(() => {
    list.current?.querySelector(".is-selected")?.scrollIntoView?.({ block: "nearest" });
  }, [open, current, rows]);

  useEffect(() => {
    if (!open) return;
    setQuery("");
    setSelected(0);
    input.current?.focus();
  }, [open]);

  if (!open) return null;

  const choose = (item: PaletteItem | undefined): void => {
    if (!item) return;
    onSelect(item);
    onClose();
  };

  const onKeyDown = (event: KeyboardEvent): void => {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      if (rows.length === 0) return;
      const step = event.key === "ArrowDown" ? 1 : -1;
      setSelected((current + step + rows.length) % rows.length);
    } else if (event.key === "Enter") {
      event.preventDefault();
      choose(rows[current]);
    } else if (event.key === "Escape") {
      event.preventDefault();
      // The window's own Escape would otherwise close something else as well.
      event.stopPropagation();
      onClose();
    }
  };

  return (
    <div class="zun-palette-backdrop" onClick={onClose}>
      <div
        ref={modal}
        class="zun-palette-modal"
        role="dialog"
        aria-modal="true"
        aria-label="Палитра команд"
        onClick={(event) => event.stopPropagation()}
      >
        <div class="zun-palette-input-row">
          <input
            ref={input}
            type="text"
            value={query}
            placeholder={PALETTE_PLACEHOLDER}
            // Focus stays in the field while the arrows move through the rows:
            // the selected row is announced as the field's active option.
            role="combobox"
            aria-label="Поиск в палитре команд"
            aria-expanded="true"
            aria-autocomplete="list"
            aria-controls={listId}
            aria-activedescendant={rows.length === 0 ? undefined : optionId(current)}
            onInput={(event) => {
              setQuery(event.currentTarget.value);
              setSelected(0);
            }}
            onKeyDown={onKeyDown}
          />
          <kbd class="zun-kbd">ESC</kbd>
        </div>
        {/* A list of no rows is no list: the words saying so are plain text. */}
        <div
          class="zun-palette-list"
          role={rows.length === 0 ? undefined : "listbox"}
          id={listId}
          aria-label={rows.length === 0 ? undefined : "Результаты поиска"}
          ref={list}
        >
          {rows.length === 0 ? (
            <div class="zun-palette-sub">{"Ничего не найдено по запросу «" + query + "»"}</div>
          ) : (
            rows.map((item, i) => (
              <button
                key={item.id}
                id={optionId(i)}
                type="button"
                role="option"
                aria-selected={i === current}
                aria-keyshortcuts={item.shortcut ? ariaKeyShortcuts(item.shortcut) : undefined}
                class={i === current ? "zun-palette-item is-selected" : "zun-palette-item"}
                onMouseEnter={() => setSelected(i)}
                onClick={() => choose(item)}
              >
                <span class="zun-palette-item-main">
                  <SpokenPieces>
                    {[
                      <span class="zun-palette-cat">{PALETTE_CATEGORY_LABELS[item.category]}</span>,
                      <DisplayName class="zun-palette-title" text={item.title} />,
                      item.subtitle && <span class="zun-palette-sub">{item.subtitle}</span>,
                    ]}
                  </SpokenPieces>
                </span>
                {/* The key is told as the row's shortcut, not read into its name. */}
                {item.shortcut && (
                  <kbd class="zun-kbd" aria-hidden="true">
                    {item.shortcut}
                  </kbd>
                )}
              </button>
            ))
          )}
        </div>
        <div class="zun-palette-footer">
          <span>@ агент · # диалог · / команда</span>
          <span>↑↓ навигация · Enter выбрать</span>
        </div>
      </div>
    </div>
  );
});
