// The round trip of an agent's link, heard by the labels that show it: a new
// value redraws those labels alone, not the window around them (a ping every
// 25 seconds would otherwise draw the whole workspace again at rest).
import { createContext } from "preact";
import { useContext, useEffect, useState } from "preact/hooks";

/** Subscribes to one agent's round trip: the listener hears the current value at once, then every change. */
export type LatencySource = (agentId: string, listener: (ms: number | null) => void) => () => void;

export const LatencyContext = createContext<LatencySource | null>(null);

/** The agent's latency in milliseconds: heard from its link where a source is given, else as the summary had it. */
export function useLatency(agentId: string | undefined, summarized: number | undefined): number | undefined {
  const source = useContext(LatencyContext);
  const [heard, setHeard] = useState<{ id: string; ms: number | null } | null>(null);
  useEffect(() => {
    if (source === null || agentId === undefined) return;
    return source(agentId, (ms) => setHeard((last) => (last?.id === agentId && last.ms === ms ? last : { id: agentId, ms })));
  }, [source, agentId]);
  if (source === null || agentId === undefined || heard?.id !== agentId) return summarized;
  return heard.ms ?? undefined;
}
