// The tray's status line follows the agents: one update per new snapshot.
import { useEffect } from "preact/hooks";
import { updateTrayStatus, type TrayStatusSummary } from "../hostBridge";
import type { AgentSummary } from "../snapshot";

export function traySummary(agents: readonly AgentSummary[], liveCallActive: boolean): TrayStatusSummary {
  let onlineCount = 0;
  let unreadCount = 0;
  let pendingApprovals = 0;
  for (const agent of agents) {
    if (agent.online) onlineCount += 1;
    unreadCount += agent.unreadCount;
    pendingApprovals += agent.pendingApprovals;
  }
  return { totalCount: agents.length, onlineCount, unreadCount, pendingApprovals, liveCallActive };
}

export function useTrayStatus(agents: readonly AgentSummary[], liveCallActive: boolean): void {
  useEffect(() => {
    void updateTrayStatus(traySummary(agents, liveCallActive));
  }, [agents, liveCallActive]);
}
