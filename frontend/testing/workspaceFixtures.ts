// Agents and sessions as the controller's snapshot would hold them, for the
// workspace's component tests.
import { vi } from "vitest";
import type { AgentSummary, SessionView } from "../ui/snapshot";
import { storagePageSession, type PageSession } from "../ui/pageSession";
import type { WorkspaceShellProps } from "../ui/chat/WorkspaceShell";

export function fakeAgent(id: string, overrides: Partial<AgentSummary> = {}): AgentSummary {
  return {
    id,
    name: `Агент ${id}`,
    online: true,
    unreadCount: 0,
    pendingApprovals: 0,
    transport: "lan",
    ...overrides,
  };
}

export function fakeSession(id: string, updatedAt: number, overrides: Partial<SessionView> = {}): SessionView {
  return { id, title: `Диалог ${id}`, agentId: "a1", preview: "", updatedAt, ...overrides };
}

/** A drag event carrying a transfer, the way the browser hands one to a handler. */
export function dragEvent(type: "dragenter" | "dragover" | "dragleave" | "drop", files: File[] = []): Event & { dataTransfer: { dropEffect: string; files: File[] } } {
  const event = new Event(type, { bubbles: true, cancelable: true });
  Object.defineProperty(event, "dataTransfer", { value: { dropEffect: "none", files } });
  return event as Event & { dataTransfer: { dropEffect: string; files: File[] } };
}

/** A page session kept in memory, as the window's session storage keeps it across a page restart. */
export function memoryPageSession(): PageSession {
  const items = new Map<string, string>();
  return storagePageSession({
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, value),
    removeItem: (key) => void items.delete(key),
  });
}

/** A workspace of three agents, the first one's session open and empty, every handler a spy. */
export function workspaceShellProps(overrides: Partial<WorkspaceShellProps> = {}): WorkspaceShellProps {
  return {
    agents: [fakeAgent("a1"), fakeAgent("a2"), fakeAgent("a3")],
    activeAgentId: "a1",
    onSelectAgent: vi.fn(),
    sessions: [fakeSession("s1", 2), fakeSession("s9", 1, { agentId: "a2", title: "Чужой диалог" })],
    activeSessionId: "s1",
    onSelectSession: vi.fn(),
    onNewSession: vi.fn(),
    messages: [],
    isStreaming: false,
    onSendMessage: vi.fn(),
    onStopStreaming: vi.fn(),
    onApproveDecision: vi.fn(),
    onClarifySelect: vi.fn(),
    theme: "light",
    font: "onest",
    iconStyle: "line",
    enterToSend: true,
    liveVoiceActive: false,
    onOpenPairing: vi.fn(),
    onOpenSettings: vi.fn(),
    onOpenChannels: vi.fn(),
    onOpenModelPicker: vi.fn(),
    onToggleLiveVoice: vi.fn(),
    ...overrides,
  };
}
