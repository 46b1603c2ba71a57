// The launcher's pure rules: what a key does, which agent comes next, how an
// agent's route is tagged, and how launcher-made attachments are named.
import type { AgentSummary } from "../snapshot";

export type LauncherKeyAction =
  | { type: "hide" }
  | { type: "cycle_agent"; direction: 1 | -1 }
  | { type: "capture_screenshot" }
  | { type: "submit_and_hide" }
  | { type: "submit_and_open" }
  | { type: "start_ptt" };

export interface LauncherKeyEvent {
  key: string;
  code: string;
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export interface LauncherInputState {
  inputText: string;
  hasAttachments: boolean;
}

export function isSpaceKey(event: Pick<LauncherKeyEvent, "key" | "code">): boolean {
  return event.key === " " || event.code === "Space";
}

/** Cmd/Ctrl+Shift+2; the at-sign form only where the typed key is seen (the text field). */
export function isScreenshotChord(event: LauncherKeyEvent, allowAtSign: boolean): boolean {
  if (!(event.metaKey || event.ctrlKey) || !event.shiftKey) return false;
  return event.code === "Digit2" || event.key === "2" || (allowAtSign && event.key === "@");
}

export function mapLauncherKey(event: LauncherKeyEvent, input: LauncherInputState): LauncherKeyAction | null {
  const commandKey = event.metaKey || event.ctrlKey;
  const hasContent = input.inputText.trim() !== "" || input.hasAttachments;
  if (event.key === "Escape") return { type: "hide" };
  if (event.key === "Tab") return { type: "cycle_agent", direction: event.shiftKey ? -1 : 1 };
  if (isScreenshotChord(event, true)) return { type: "capture_screenshot" };
  if (event.key === "Enter") {
    if (commandKey) return hasContent ? { type: "submit_and_hide" } : null;
    // Shift+Enter is left to the field, which inserts a line break.
    if (event.shiftKey) return null;
    return hasContent ? { type: "submit_and_open" } : null;
  }
  if (isSpaceKey(event) && !commandKey && !event.altKey && input.inputText.trim() === "") return { type: "start_ptt" };
  return null;
}

/**
 * The next agent Tab gives: the next one online, going round the list. A
 * request handed to an agent that is away would wait unseen, so Tab passes
 * over those; while none is online it walks the whole list.
 */
export function cycleLauncherAgent(
  agents: readonly AgentSummary[],
  currentId: string | null | undefined,
  direction: 1 | -1,
): AgentSummary | null {
  const count = agents.length;
  if (count === 0) return null;
  const reachable = agents.some(isReachable) ? isReachable : () => true;
  const index = currentId == null ? -1 : agents.findIndex((agent) => agent.id === currentId);
  if (index < 0) return firstReachable(agents);
  for (let step = 1; step <= count; step += 1) {
    const candidate = agents[(((index + direction * step) % count) + count) % count]!;
    if (reachable(candidate)) return candidate;
  }
  return null;
}

/** Whether a request handed to the agent goes out now. */
export function isReachable(agent: Pick<AgentSummary, "online" | "transport">): boolean {
  return agent.online && agent.transport !== "offline";
}

/** The agent chosen when nothing else says which: the first one online, else the first. */
export function firstReachable(agents: readonly AgentSummary[]): AgentSummary | null {
  return agents.find(isReachable) ?? agents[0] ?? null;
}

export interface LauncherTransportTag {
  label: string;
  isLan: boolean;
  isOffline: boolean;
}

export function launcherTransportTag(agent: Pick<AgentSummary, "online" | "transport" | "latencyMs">): LauncherTransportTag {
  if (!isReachable(agent)) return { label: "Оффлайн", isLan: false, isOffline: true };
  const suffix = typeof agent.latencyMs === "number" ? ` · ${agent.latencyMs} мс` : "";
  if (agent.transport === "lan") return { label: "LAN" + suffix, isLan: true, isOffline: false };
  const relay = agent.transport === "relay-ru" ? "Relay RU" : "Relay SE";
  return { label: relay + suffix, isLan: false, isOffline: false };
}

export function newLauncherId(prefix: string, now: number = Date.now(), random: number = Math.random()): string {
  return `${prefix}-${now}-${random.toString(36).slice(2, 7)}`;
}
