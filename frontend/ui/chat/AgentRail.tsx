// The narrow left column: one tab per agent (also a drop target for files),
// and the buttons for pairing, channels and settings.
import type { JSX } from "preact";
import { useState } from "preact/hooks";
import { cleanDisplayName } from "../components/DisplayName";
import { LineIcon } from "../components/LineIcon";
import { ThemedIcon } from "../components/ThemedIcon";
import type { AgentSummary } from "../snapshot";
import { agentAvatarHue, agentInitials, transportLabel } from "./agentLabels";
import { useLatency } from "./latency";
import { droppedFiles, type DroppedFile } from "./pendingAttachments";
import { keyHint } from "../components/keyHint";
import { memo } from "../components/memo";
import { onTabListKey, tabStopOf } from "../components/tabListKeys";
import { countedWords } from "../components/countedWords";

/** The rail shows this many agents; the first nine also have a digit key. */
export const RAIL_AGENT_LIMIT = 10;
const DIGIT_KEYS = 9;
const BADGE_CAP = 99;

export interface AgentRailProps {
  agents: readonly AgentSummary[];
  activeAgentId: string;
  iconStyle: string;
  onSelectAgent: (agentId: string) => void;
  onDropFilesOnAgent: (agentId: string, files: DroppedFile[]) => void;
  onOpenPairing: () => void;
  onOpenChannels: () => void;
  onOpenSettings: () => void;
}

export const AgentRail = memo(function AgentRail(props: AgentRailProps): JSX.Element {
  const { agents, activeAgentId, iconStyle, onSelectAgent, onDropFilesOnAgent, onOpenPairing, onOpenChannels, onOpenSettings } = props;
  const [dropTargetId, setDropTargetId] = useState<string | null>(null);
  return (
    <aside class="zun-rail" aria-label="Пул агентов">
      <div class="zun-rail-brand" title="Zun Desktop">
        <img src="/assets/mascot-cut.png" alt="Zun Desktop" draggable={false} />
      </div>
      <div
        class="zun-rail-agents"
        role="tablist"
        aria-orientation="vertical"
        aria-label="Агенты"
        onKeyDown={(event) => {
          const shown = agents.slice(0, RAIL_AGENT_LIMIT);
          const at = shown.findIndex((agent) => agent.id === activeAgentId);
          onTabListKey(event, at, shown.length, (index) => onSelectAgent(shown[index]!.id));
        }}
      >
        {agents.slice(0, RAIL_AGENT_LIMIT).map((agent, index) => (
          <RailAgent
            key={agent.id}
            agent={agent}
            index={index}
            active={agent.id === activeAgentId}
            tabStop={agent.id === activeAgentId || (index === 0 && !agents.slice(0, RAIL_AGENT_LIMIT).some((shown) => shown.id === activeAgentId))}
            dropTarget={agent.id === dropTargetId}
            onSelect={onSelectAgent}
            onDropTargetChange={(marked) => setDropTargetId((current) => (marked ? agent.id : current === agent.id ? null : current))}
            onDropFiles={onDropFilesOnAgent}
          />
        ))}
      </div>
      <div class="zun-rail-footer">
        <RailAction label="Подключить агента" onClick={onOpenPairing}>
          <LineIcon name="plus" size={20} />
        </RailAction>
        <RailAction label="Внешние каналы" onClick={onOpenChannels}>
          <ThemedIcon iconStyle={iconStyle} name="channels" size={20} fallback={<LineIcon name="channels" />} />
        </RailAction>
        <RailAction label="Настройки" onClick={onOpenSettings}>
          <ThemedIcon iconStyle={iconStyle} name="settings" size={20} fallback={<LineIcon name="settings" />} />
        </RailAction>
      </div>
    </aside>
  );
});

function RailAction({ label, onClick, children }: { label: string; onClick: () => void; children: JSX.Element }): JSX.Element {
  return (
    <button type="button" class="zun-rail-action" title={label} aria-label={label} onClick={onClick}>
      {children}
    </button>
  );
}

interface RailAgentProps {
  agent: AgentSummary;
  index: number;
  active: boolean;
  /** The one agent Tab stops at: the active one, else the first. */
  tabStop: boolean;
  dropTarget: boolean;
  onSelect: (agentId: string) => void;
  onDropTargetChange: (marked: boolean) => void;
  onDropFiles: (agentId: string, files: DroppedFile[]) => void;
}

function badgeOf(agent: AgentSummary): { text: string; approval: boolean; tooltip: string; spoken: string } | null {
  const approval = agent.pendingApprovals > 0;
  const count = approval ? agent.pendingApprovals : agent.unreadCount;
  if (!(count > 0)) return null;
  return {
    text: count > BADGE_CAP ? `${BADGE_CAP}+` : String(count),
    approval,
    tooltip: approval ? `Ожидают подтверждения: ${count}` : `Непрочитанных: ${count}`,
    spoken: approval
      ? countedWords(count, ["запрос ждёт подтверждения", "запроса ждут подтверждения", "запросов ждут подтверждения"])
      : countedWords(count, ["непрочитанное сообщение", "непрочитанных сообщения", "непрочитанных сообщений"]),
  };
}

/** What a screen reader calls an agent's tab: its name, then what waits there, in words. */
export function railAgentName(name: string, agent: AgentSummary): string {
  const badge = badgeOf(agent);
  return badge ? `${name}, ${badge.spoken}` : name;
}

function RailAgent({ agent, index, active, tabStop, dropTarget, onSelect, onDropTargetChange, onDropFiles }: RailAgentProps): JSX.Element {
  const transport = transportLabel(agent.transport, useLatency(agent.id, agent.latencyMs));
  const digit = index < DIGIT_KEYS ? index + 1 : null;
  const name = cleanDisplayName(agent.name);
  const device = agent.deviceLabel === undefined ? "" : ` · ${agent.deviceLabel}`;
  const tooltip = `${name}${device} · ${transport.label}${digit === null ? "" : ` (${keyHint(String(digit))})`} — перетащите файлы сюда`;
  const badge = badgeOf(agent);
  const classes = ["zun-rail-item"];
  if (active) classes.push("is-active");
  if (agent.liveCallActive) classes.push("is-live");
  if (dropTarget) classes.push("is-drop-target");

  // The drag events end here: the chat's own drop area must not take files
  // meant for this agent.
  const accept = (event: DragEvent): void => {
    event.preventDefault();
    event.stopPropagation();
    if (event.dataTransfer) event.dataTransfer.dropEffect = "copy";
    onDropTargetChange(true);
  };
  const leave = (event: DragEvent): void => {
    event.stopPropagation();
    // Moving onto the avatar or the badge is still over the agent.
    const into = event.relatedTarget;
    if (into instanceof Node && (event.currentTarget as Node).contains(into)) return;
    onDropTargetChange(false);
  };
  const drop = (event: DragEvent): void => {
    event.preventDefault();
    event.stopPropagation();
    onDropTargetChange(false);
    const files = droppedFiles(event.dataTransfer);
    if (files.length > 0) onDropFiles(agent.id, files);
  };

  return (
    <button
      type="button"
      role="tab"
      aria-selected={active}
      // The tab's drawing (initials, digit, count) is no name to hear.
      aria-label={railAgentName(name, agent)}
      aria-keyshortcuts={digit === null ? undefined : `Control+${digit}`}
      tabIndex={tabStopOf(tabStop)}
      class={classes.join(" ")}
      title={tooltip}
      onClick={() => onSelect(agent.id)}
      onDragEnter={accept}
      onDragOver={accept}
      onDragLeave={leave}
      onDrop={drop}
    >
      <RailAvatar name={name} hue={agentAvatarHue(agent.id)} avatar={agent.avatar} />
      {digit !== null && (
        <span class="zun-rail-hotkey" aria-hidden="true" data-drawn={String(digit)} />
      )}
      <span class={`zun-rail-transport-dot tone-${transport.tone}`} title={transport.label} />
      {badge && (
        <span
          class={badge.approval ? "zun-rail-badge is-approval" : "zun-rail-badge"}
          title={badge.tooltip}
          aria-hidden="true"
          data-drawn={badge.text}
        />
      )}
    </button>
  );
}

/** The agent's picture, or its initials when it has none or the picture does not load. */
function RailAvatar({ name, hue, avatar }: { name: string; hue: number; avatar?: string | undefined }): JSX.Element {
  const [failed, setFailed] = useState<string | null>(null);
  return (
    <span
      class="zun-rail-avatar"
      style={{ "--zun-avatar-hue": String(hue) }}
      aria-hidden="true"
      data-drawn={avatar && avatar !== failed ? undefined : agentInitials(name)}
    >
      {avatar && avatar !== failed ? (
        <img
          src={avatar}
          alt=""
          width={28}
          height={28}
          draggable={false}
          style={{ width: "28px", height: "28px", borderRadius: "50%", objectFit: "cover" }}
          onError={() => setFailed(avatar)}
        />
      ) : null}
    </span>
  );
}
