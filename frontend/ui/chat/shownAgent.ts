// The agent whose conversation the workspace shows: the active one, or the
// first while the controller has not named an active agent yet. Calls, drafts
// and drawers go to the agent a person sees.
export function shownAgentOf<T extends { id: string }>(agents: readonly T[], activeAgentId: string): T | null {
  return agents.find((agent) => agent.id === activeAgentId) ?? agents[0] ?? null;
}
