// Short texts that stand for an agent: its initials and its connection.
import type { AgentTransport } from "../snapshot";

export type TransportTone = "ok" | "accent" | "caution" | "offline";

export interface TransportBadge {
  label: string;
  /** Shown as the class "tone-" + tone. */
  tone: TransportTone;
}

export function agentInitials(name: string): string {
  const pieces = name
    .trim()
    .split(/[\s·_-]+/u)
    .filter((piece) => piece !== "");
  const [first, second] = pieces;
  if (first === undefined) return "ZN";
  // By code point, so a letter outside the basic plane is never cut in half.
  if (second === undefined) return Array.from(first).slice(0, 2).join("").toUpperCase();
  return (Array.from(first)[0]! + Array.from(second)[0]!).toUpperCase();
}

/**
 * The hue (0 to 359) of an agent's initials avatar. It follows the agent's id,
 * not its name, so two agents of the same name still look apart; FNV-1a keeps
 * ids that differ in one character far apart on the colour wheel.
 */
export function agentAvatarHue(agentId: string): number {
  let hash = 0x811c9dc5;
  for (let i = 0; i < agentId.length; i++) {
    hash ^= agentId.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash % 360;
}

const RELAYS: Readonly<Record<string, { name: string; tone: TransportTone }>> = {
  "relay-ru": { name: "Relay RU", tone: "accent" },
  "relay-se": { name: "Relay SE", tone: "caution" },
};

export function transportLabel(transport: AgentTransport | string, latencyMs?: number | null): TransportBadge {
  const latency = typeof latencyMs === "number" && Number.isFinite(latencyMs) ? Math.round(latencyMs) : null;
  if (transport === "lan") return { label: latency === null ? "LAN" : `LAN ${latency} мс`, tone: "ok" };
  const relay = RELAYS[transport];
  if (relay) return { label: latency === null ? relay.name : `${relay.name} · ${latency} мс`, tone: relay.tone };
  return { label: "Оффлайн", tone: "offline" };
}
