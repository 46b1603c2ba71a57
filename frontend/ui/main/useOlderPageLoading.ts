// Whether an older page of the conversation shown is on its way. A page that
// never comes is given up at its deadline: the notice goes then, by itself,
// and the next scroll to the top asks again.
import { useEffect, useState } from "preact/hooks";
import type { AgentViewState } from "../../core/agentPool";
import { olderRequestDeadline } from "../../core/olderHistory";

export function useOlderPageLoading(state: AgentViewState | undefined, now: () => number): boolean {
  const [, redraw] = useState(0);
  const deadline = state === undefined ? null : olderRequestDeadline(state, now());
  useEffect(() => {
    if (deadline === null) return;
    const timer = setTimeout(() => redraw((n) => n + 1), Math.max(0, deadline - now()));
    return () => clearTimeout(timer);
  }, [deadline, now]);
  return deadline !== null;
}
