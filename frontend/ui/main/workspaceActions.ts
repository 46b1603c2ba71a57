// What the workspace's buttons do for the active agent: some go through the
// controller, the rest straight through the agent's connection. A failure of
// anything the user asked for reaches the banner; nothing throws out of here
// except a failed send, which the workspace needs to see to give the text back.
import type { ChatMessage } from "../../core/chatMessage";
import type { ApprovalDecision, DesktopController } from "../desktopController";
import type { OutgoingMessage } from "../outgoing";
import { WINDOW_COMMANDS } from "../windowCommands";
import { agentConnection, type AgentConnection } from "./agentConnection";
import { attempt } from "./attempt";
import type { MainDialog } from "./overlay";

export interface WorkspaceActionContext {
  controller: DesktopController;
  /** The active agent's id, empty when there is none. */
  agentId: string;
  online: boolean;
  report(error: unknown): void;
  open(dialog: MainDialog): void;
}

export interface WorkspaceActions {
  selectSession(sessionKey: string): void;
  newSession(): void;
  sendMessage(message: OutgoingMessage): Promise<unknown>;
  resendUnsent(messageId: string): void;
  takeBackUnsent(messageId: string): OutgoingMessage | null;
  stopStreaming(): void;
  respondApproval(approvalId: string, decision: ApprovalDecision): void;
  selectClarifyChoice(clarifyId: string, label: string): void;
  openSettings(): void;
  openChannels(): void;
  openModelPicker(): void;
}

interface Choice {
  label?: unknown;
  data?: unknown;
}

/** The callback data of the clarify choice with that label, if the agent offered it. */
export function clarifyCallbackData(messages: readonly ChatMessage[], clarifyId: string, label: string): string | undefined {
  const frame = messages.find((m) => m.actionFrame?.t === "clarify" && m.actionFrame.id === clarifyId)?.actionFrame;
  const choices: unknown[] = Array.isArray(frame?.choices) ? frame.choices : [];
  const choice = choices.find(
    (c): c is Choice => typeof c === "object" && c !== null && (c as Choice).label === label,
  );
  return typeof choice?.data === "string" ? choice.data : undefined;
}

export function workspaceActions(context: WorkspaceActionContext): WorkspaceActions {
  const { controller, agentId, online, report, open } = context;
  const pool = controller.pool;

  // Without a connection there is nobody to ask, and nothing to report.
  const through = (send: (connection: AgentConnection) => void): boolean => {
    const connection = agentConnection(pool, agentId);
    return connection !== undefined && attempt(report, () => send(connection));
  };

  return {
    selectSession: (sessionKey) => void through((connection) => connection.openSession(sessionKey)),
    newSession: () => {
      if (!online) return open("pair");
      pool.beginNewSession(agentId);
      if (!through((connection) => connection.sendMessage(WINDOW_COMMANDS.newSession))) pool.cancelNewSession(agentId);
    },
    sendMessage: (message) =>
      controller.sendMessage(message).catch((error: unknown) => {
        report(error);
        throw error;
      }),
    resendUnsent: (messageId) =>
      void attempt(report, () => void controller.resendUnsent(agentId, messageId).catch((error: unknown) => report(error))),
    takeBackUnsent: (messageId) => controller.takeBackUnsent(agentId, messageId),
    stopStreaming: () => void through((connection) => connection.sendMessage(WINDOW_COMMANDS.stop)),
    respondApproval: (approvalId, decision) => void attempt(report, () => controller.respondApproval(agentId, approvalId, decision)),
    selectClarifyChoice: (clarifyId, label) => {
      const messages = pool.getSlot(agentId)?.state.messages ?? [];
      const data = clarifyCallbackData(messages, clarifyId, label);
      if (data !== undefined) through((connection) => connection.sendCallback(data));
    },
    openSettings: () => {
      open("settings");
      if (online) void attempt(report, () => controller.refreshDevices(agentId));
    },
    openChannels: () => {
      if (!online) return open("pair");
      void attempt(report, () => controller.requestChannels(agentId));
      open("channels");
    },
    openModelPicker: () => {
      if (!online) return open("pair");
      through((connection) => connection.sendMessage(WINDOW_COMMANDS.modelPicker));
      open("models");
    },
  };
}
