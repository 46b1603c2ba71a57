// The active agent's sessions, with a filter that lives only as long as the
// sidebar is shown.
import type { JSX } from "preact";
import { useState } from "preact/hooks";
import { DisplayName } from "../components/DisplayName";
import { LineIcon } from "../components/LineIcon";
import { formatRelativeTime } from "./sessionTime";
import { ThemedIcon } from "../components/ThemedIcon";
import type { AgentSummary, SessionView } from "../snapshot";
import { filterSessions } from "./sessionList";
import { keyHint } from "../components/keyHint";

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

export function SessionSidebar(props: SessionSidebarProps): JSX.Element {
  const { agent, sessions, activeSessionId, iconStyle, onSelectSession, onNewSession, onTogglePinSession } = props;
  const [query, setQuery] = useState("");
  const shown = filterSessions(sessions, query);
  const pinned = shown.filter((session) => session.pinned === true);
  const others = shown.filter((session) => session.pinned !== true);
  const filtering = query.trim() !== "";
  const now = Date.now();

  const row = (session: SessionView): JSX.Element => (
    <SessionRow
      key={session.id}
      session={session}
      active={session.id === activeSessionId}
      now={now}
      onSelect={onSelectSession}
      onTogglePin={onTogglePinSession}
    />
  );

  return (
    <aside class="zun-sidebar" aria-label="Диалоги агента">
      <div class="zun-sidebar-top">
        <div class="zun-sidebar-head">
          <DisplayName class="zun-sidebar-agent-name" text={agent ? agent.name : "Агент не выбран"} withTitle />
          <kbd class="zun-kbd">{keyHint("B")}</kbd>
        </div>
        <button type="button" class="zun-btn-new-chat" title="Создать новый диалог (Cmd/Ctrl+N)" onClick={onNewSession}>
          <span class="zun-btn-new-chat-left">
            <ThemedIcon iconStyle={iconStyle} name="new_chat" size={16} fallback={<LineIcon name="new_chat" />} />
            Новый диалог
          </span>
          <kbd class="zun-kbd">{keyHint("N")}</kbd>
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
        {shown.length === 0 && (
          <p>{filtering ? "Совпадений не найдено" : "Нет диалогов. Нажмите «Новый диалог»."}</p>
        )}
      </div>
    </aside>
  );
}

interface SessionRowProps {
  session: SessionView;
  active: boolean;
  now: number;
  onSelect: (sessionId: string) => void;
  onTogglePin: ((sessionId: string) => void) | undefined;
}

function SessionRow({ session, active, now, onSelect, onTogglePin }: SessionRowProps): JSX.Element {
  const pinned = session.pinned === true;
  const pinLabel = pinned ? "Открепить диалог" : "Закрепить диалог";
  const unread = session.unreadCount ?? 0;

  const onKeyDown = (event: KeyboardEvent): void => {
    // Keys pressed on the pin button belong to the pin button.
    if (event.target !== event.currentTarget) return;
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    onSelect(session.id);
  };

  return (
    <div
      role="button"
      tabIndex={0}
      aria-current={active ? "true" : undefined}
      class={active ? "zun-session-item is-active" : "zun-session-item"}
      onClick={() => onSelect(session.id)}
      onKeyDown={onKeyDown}
    >
      <div class="zun-session-row">
        <DisplayName class="zun-session-title" text={session.title} withTitle />
        <span class="zun-session-time">{formatRelativeTime(session.updatedAt, now)}</span>
        {onTogglePin && (
          <button
            type="button"
            class={pinned ? "zun-session-pin-btn is-pinned" : "zun-session-pin-btn"}
            title={pinLabel}
            aria-label={pinLabel}
            aria-pressed={pinned}
            onClick={(event) => {
              event.stopPropagation();
              onTogglePin(session.id);
            }}
          >
            <LineIcon name="pin" size={14} />
          </button>
        )}
      </div>
      <div class="zun-session-row">
        <span class="zun-session-preview">{session.preview.trim() === "" ? "Пустой диалог" : session.preview}</span>
        {unread !== 0 && <span style={{ color: "var(--zun-accent)" }}>{unread}</span>}
      </div>
    </div>
  );
}
