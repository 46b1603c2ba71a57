// The bar above the conversation: who is answering, over which connection,
// in which session and with which model, and the workspace toggles.
import type { ComponentChildren, JSX } from "preact";
import { DisplayName } from "../components/DisplayName";
import { LineIcon } from "../components/LineIcon";
import { ThemedIcon } from "../components/ThemedIcon";
import type { AgentSummary } from "../snapshot";
import { transportLabel } from "./agentLabels";
import { useLatency } from "./latency";
import { keyHint } from "../components/keyHint";
import { memo } from "../components/memo";

export interface ChatHeaderProps {
  agent: AgentSummary | null;
  sessionTitle?: string;
  iconStyle: string;
  sidebarOpen: boolean;
  inspectorOpen: boolean;
  liveVoiceActive: boolean;
  onToggleSidebar: () => void;
  onOpenModelPicker: () => void;
  onToggleLiveVoice: () => void;
  onOpenSearch: () => void;
  onToggleInspector: () => void;
  onOpenCommandPalette: () => void;
}

const ONE_LINE = { overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" };
// The page's one top heading, drawn exactly as the name it holds.
const HEADING = { display: "flex", minWidth: 0, margin: 0, font: "inherit" };

interface ToggleButtonProps {
  on: boolean;
  onClass: string;
  title: string;
  label: string;
  onClick: () => void;
  children: ComponentChildren;
}

function ToggleButton({ on, onClass, title, label, onClick, children }: ToggleButtonProps): JSX.Element {
  return (
    <button
      type="button"
      class={on ? `zun-icon-btn ${onClass}` : "zun-icon-btn"}
      title={title}
      aria-label={label}
      aria-pressed={on}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

export const ChatHeader = memo(function ChatHeader(props: ChatHeaderProps): JSX.Element {
  const { agent, sessionTitle, iconStyle, sidebarOpen, inspectorOpen, liveVoiceActive } = props;
  const latency = useLatency(agent?.id, agent?.latencyMs);
  const transport = agent ? transportLabel(agent.transport, latency) : transportLabel("offline");
  return (
    <header class="zun-chat-header">
      <div class="zun-header-left">
        <ToggleButton
          on={sidebarOpen}
          onClass="is-active"
          title="Показать/скрыть панель сессий (Cmd/Ctrl+B)"
          label="Переключить панель сессий"
          onClick={props.onToggleSidebar}
        >
          <LineIcon name="sidebar" size={18} />
        </ToggleButton>
        <div class="zun-header-title-wrap">
          <div class="zun-header-agent-row">
            <h1 style={HEADING}>
              <DisplayName class="zun-header-agent-name" text={agent ? agent.name : "Zun Desktop"} withTitle />
            </h1>
            <span class={`zun-transport-pill tone-${transport.tone}`}>
              <span aria-hidden="true" />
              {transport.label}
            </span>
          </div>
          {sessionTitle && (
            <div style={ONE_LINE}>
              <DisplayName text={sessionTitle} withTitle />
            </div>
          )}
        </div>
        <button type="button" class="zun-model-pill" title="Выбрать модель и уровень размышлений" onClick={props.onOpenModelPicker}>
          <ThemedIcon iconStyle={iconStyle} name="model" size={15} fallback={<LineIcon name="model" />} />
          <span class="zun-model-pill-name">{agent?.modelLabel || agent?.model || "Выбрать модель"}</span>
          {agent?.reasoningEffort && <span class="zun-reasoning-tag">{agent.reasoningEffort}</span>}
          <LineIcon name="chevron_down" size={12} />
        </button>
      </div>
      <div class="zun-header-actions">
        <button
          type="button"
          class="zun-icon-btn"
          title="Палитра команд (Cmd/Ctrl+K)"
          // Named by what it opens, and by the key it shows, which is how a person
          // who speaks to the computer would name it.
          aria-label={`Палитра команд, ${keyHint("K")}`}
          onClick={props.onOpenCommandPalette}
        >
          <kbd class="zun-kbd">{keyHint("K")}</kbd>
        </button>
        <ToggleButton on={liveVoiceActive} onClass="is-live-active" title="Живой голос" label="Живой голос" onClick={props.onToggleLiveVoice}>
          <ThemedIcon iconStyle={iconStyle} name="live" fallback={<LineIcon name="live" />} />
        </ToggleButton>
        <button type="button" class="zun-icon-btn" title="Поиск по диалогу (Cmd/Ctrl+F)" aria-label="Поиск" onClick={props.onOpenSearch}>
          <LineIcon name="search" size={18} />
        </button>
        <ToggleButton on={inspectorOpen} onClass="is-active" title="Инспектор (Cmd/Ctrl+I)" label="Инспектор" onClick={props.onToggleInspector}>
          <LineIcon name="inspect" size={18} />
        </ToggleButton>
      </div>
    </header>
  );
});
