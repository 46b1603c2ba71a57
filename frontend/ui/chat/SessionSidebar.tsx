// The active agent's sessions, with a filter that lives only as long as the
// sidebar is shown.
import type { JSX } from "preact";
import { memo } from "../components/memo";
import { useEffect, useId, useMemo, useRef, useState } from "preact/hooks";
import { DisplayName } from "../components/DisplayName";
import { LineIcon } from "../components/LineIcon";
import { formatRelativeTime } from "./sessionTime";
import { ThemedIcon } from "../components/ThemedIcon";
import type { AgentSummary, SessionView } from "../snapshot";
import { filterSessions } from "./sessionList";
import { keyHint } from "../components/keyHint";
import { VISUALLY_HIDDEN } from "../components/visuallyHidden";

export interface SessionSidebarProps {
  agent: AgentSummary | null;
  sessions: readonly SessionView[];
  activeSessionId: string;
  iconStyle: string;
  onSelectSession: (sessionId: string) => void;
  onNewSession: () => void;
  /** Without it the rows have no pin button. */
  onTogglePinSession?: (sessionId: string) => void;
}

// The rows' times are relative to now: without a redraw of its own a row
// would read "только что" for as long as the window sat idle.
const TIME_TICK_MS = 30_000;

function useNow(periodMs: number): number {
  const [, setTick] = useState(0);
  useEffect(() => {
    const timer = setInterval(() => setTick((tick) => tick + 1), periodMs);
    return () => clearInterval(timer);
  }, [periodMs]);
  return Date.now();
}

// An agent that is away has not said what it holds: its list is to come, not empty.
function emptyListText(filtering: boolean, agent: AgentSummary | null): string {
  if (filtering) return "Совпадений не найдено";
  if (agent !== null && !agent.online) return "Агент не в сети. История диалогов появится, когда он подключится.";
  return "Нет диалогов. Нажмите «Новый диалог».";
}

export function SessionSidebar(props: SessionSidebarProps): JSX.Element {
  const { agent, sessions, activeSessionId, iconStyle, onSelectSession, onNewSession, onTogglePinSession } = props;
  const [query, setQuery] = useState("");
  const shown = filterSessions(sessions, query);
  const pinned = shown.filter((session) => session.pinned === true);
  const others = shown.filter((session) => session.pinned !== true);
  const filtering = query.trim() !== "";
  const now = useNow(TIME_TICK_MS);
  // The window gives new handlers and new session records on every message;
  // rows compare what they show, so only the row whose text changed is drawn again.
  const latest = useRef({ onSelectSession, onTogglePinSession });
  latest.current = { onSelectSession, onTogglePinSession };
  const handlers = useMemo(
    () => ({
      select: (sessionId: string) => latest.current.onSelectSession(sessionId),
      togglePin: (sessionId: string) => latest.current.onTogglePinSession?.(sessionId),
    }),
    [],
  );
  const canPin = onTogglePinSession !== undefined;

  const row = (session: SessionView): JSX.Element => (
    <SessionRow
      key={session.id}
      id={session.id}
      title={session.title}
      time={formatRelativeTime(session.updatedAt, now)}
      preview={session.preview}
      empty={session.empty === true}
      pinned={session.pinned === true}
      unread={session.unreadCount ?? 0}
      active={session.id === activeSessionId}
      onSelect={handlers.select}
      onTogglePin={canPin ? handlers.togglePin : undefined}
    />
  );

  return (
    <aside class="zun-sidebar" aria-label="Диалоги агента">
      <div class="zun-sidebar-top">
        <div class="zun-sidebar-head">
          <DisplayName class="zun-sidebar-agent-name" text={agent ? agent.name : "Агент не выбран"} withTitle />
          <kbd class="zun-kbd">{keyHint("B")}</kbd>
        </div>
        <button
          type="button"
          class="zun-btn-new-chat"
          title="Создать новый диалог (Cmd/Ctrl+N)"
          onClick={onNewSession}
        >
          <span class="zun-btn-new-chat-left">
            <ThemedIcon iconStyle={iconStyle} name="new_chat" size={16} fallback={<LineIcon name="new_chat" />} />
            Новый диалог
          </span>
          <kbd class="zun-kbd" aria-hidden="true">
            {keyHint("N")}
          </kbd>
        </button>
        <div style={{ position: "relative", display: "flex", alignItems: "center" }}>
          <input
            type="text"
            class="zun-sidebar-search"
            placeholder="Поиск по истории..."
            aria-label="Поиск по истории диалогов"
            value={query}
            onInput={(event) => setQuery(event.currentTarget.value)}
          />
          {query !== "" && (
            <button
              type="button"
              class="zun-icon-btn"
              aria-label="Очистить поиск"
              style={{ position: "absolute", right: "0" }}
              onClick={() => setQuery("")}
            >
              ×
            </button>
          )}
        </div>
      </div>
      <div class="zun-sidebar-list">
        {pinned.length > 0 && <div class="zun-sidebar-section-label">Закреплённые</div>}
        {pinned.map(row)}
        {pinned.length > 0 && others.length > 0 && <div class="zun-sidebar-section-label">Диалоги</div>}
        {others.map(row)}
        {shown.length === 0 && <p>{emptyListText(filtering, agent)}</p>}
      </div>
    </aside>
  );
}

/** What a row shows, as plain values, so an unchanged row compares equal. */
interface SessionRowProps {
  id: string;
  title: string;
  time: string;
  preview: string;
  empty: boolean;
  pinned: boolean;
  unread: number;
  active: boolean;
  onSelect: (sessionId: string) => void;
  onTogglePin: ((sessionId: string) => void) | undefined;
}

const SessionRow = memo(function SessionRow(props: SessionRowProps): JSX.Element {
  const { id, title, time, preview, empty, pinned, unread, active, onSelect, onTogglePin } = props;
  const pinLabel = pinned ? "Открепить диалог" : "Закрепить диалог";
  // Named by its title alone; the rest is read after it, as its description.
  const previewId = useId();
  const unreadId = useId();
  const timeId = useId();

  const onKeyDown = (event: KeyboardEvent): void => {
    // Keys pressed on the pin button belong to the pin button.
    if (event.target !== event.currentTarget) return;
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    onSelect(id);
  };

  return (
    <div
      role="button"
      tabIndex={0}
      aria-current={active ? "true" : undefined}
      aria-describedby={unread !== 0 ? `${previewId} ${unreadId} ${timeId}` : `${previewId} ${timeId}`}
      class={active ? "zun-session-item is-active" : "zun-session-item"}
      onClick={() => onSelect(id)}
      onKeyDown={onKeyDown}
    >
      <div class="zun-session-row">
        <DisplayName class="zun-session-title" text={title} withTitle />
        <span id={timeId} class="zun-session-time" aria-hidden="true">
          {time}
        </span>
        {onTogglePin && (
          <button
            type="button"
            class={pinned ? "zun-session-pin-btn is-pinned" : "zun-session-pin-btn"}
            title={pinLabel}
            aria-label={pinLabel}
            aria-pressed={pinned}
            onClick={(event) => {
              event.stopPropagation();
              onTogglePin(id);
            }}
          >
            <LineIcon name="pin" size={14} />
          </button>
        )}
      </div>
      <div class="zun-session-row" aria-hidden="true">
        <span id={previewId} class="zun-session-preview">
          {preview.trim() !== "" ? preview : empty ? "Пустой диалог" : ""}
        </span>
        {unread !== 0 && (
          <span id={unreadId} style={{ color: "var(--zun-accent)" }}>
            <span style={VISUALLY_HIDDEN}>Непрочитанных: </span>
            {unread}
          </span>
        )}
      </div>
    </div>
  );
});
