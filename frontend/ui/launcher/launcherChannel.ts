// The messages the two windows exchange over the launcher channel. The
// launcher holds no agent connection: it asks the main window for the agent
// list and hands each request to it, waiting a bounded time for the answer.
import { errorText } from "../errorText";
import { APP_LOCKED_ERROR } from "../lock/lockRules";
import type { AgentSummary } from "../snapshot";
import { readQuickLaunchRequest, type QuickLaunchRequest } from "./quickLaunchRequest";

export type { QuickLaunchRequest };

export type LauncherListMessage = { type: "list" };
/** `locked` tells an empty list of a locked application from one with no agents. */
export type LauncherAgentsMessage = { type: "agents"; agents: AgentSummary[]; locked?: boolean };
export type LauncherSendMessage = { type: "send"; req: string; payload: QuickLaunchRequest };
export type LauncherReplyMessage = { req: string; error?: string };

export const LAUNCHER_REPLY_TIMEOUT_MS = 30_000;
export const NO_MAIN_WINDOW_ACK = "Нет подтверждения главного окна";

/** The channel as both windows use it; a BroadcastChannel in the page. */
export type LauncherPort = Pick<BroadcastChannel, "postMessage" | "addEventListener" | "removeEventListener">;

function record(data: unknown): Record<string, unknown> | null {
  return typeof data === "object" && data !== null ? (data as Record<string, unknown>) : null;
}

function listen(channel: LauncherPort, handler: (data: Record<string, unknown>) => void): () => void {
  const onMessage = (event: MessageEvent): void => {
    const data = record(event.data);
    if (data) handler(data);
  };
  channel.addEventListener("message", onMessage);
  return () => channel.removeEventListener("message", onMessage);
}

// ---- launcher side ----

/** Calls `handler` with every agent list the main window posts and whether the application is locked. */
export function listenForAgents(channel: LauncherPort, handler: (agents: AgentSummary[], locked: boolean) => void): () => void {
  return listen(channel, (data) => {
    if (data.type === "agents" && Array.isArray(data.agents)) handler(data.agents as AgentSummary[], data.locked === true);
  });
}

export function askForAgents(channel: LauncherPort): void {
  channel.postMessage({ type: "list" } satisfies LauncherListMessage);
}

/**
 * Hands a request to the main window. Resolves with the main window's error
 * text, "" on success, or the no-acknowledgement text when no reply came in
 * time; a later reply is ignored. The request itself is not withdrawn on
 * time-out: the main window may still send it.
 */
export function requestLaunch(
  channel: LauncherPort,
  payload: QuickLaunchRequest,
  timeoutMs: number = LAUNCHER_REPLY_TIMEOUT_MS,
): Promise<string> {
  const req = crypto.randomUUID();
  return new Promise<string>((resolve) => {
    let settled = false;
    const settle = (error: string): void => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      stop();
      resolve(error);
    };
    const stop = listen(channel, (data) => {
      if (data.req !== req || data.type !== undefined) return;
      settle(typeof data.error === "string" ? data.error : "");
    });
    const timer = setTimeout(() => settle(NO_MAIN_WINDOW_ACK), timeoutMs);
    channel.postMessage({ type: "send", req, payload } satisfies LauncherSendMessage);
  });
}

// ---- main window side ----

export interface LauncherServiceSource {
  /** The controller's current agent list. */
  agents(): AgentSummary[];
  isLocked(): boolean;
  /** Sends a launcher request through the agent's connection. */
  send(request: QuickLaunchRequest): Promise<void>;
}

export interface LauncherService {
  /** Posts the agent list again: call on every lock or agent-list change. */
  publishAgents(): void;
  stop(): void;
}


export function serveLauncherChannel(channel: LauncherPort, source: LauncherServiceSource): LauncherService {
  const publishAgents = (): void => {
    const locked = source.isLocked();
    const agents = locked ? [] : source.agents();
    channel.postMessage({ type: "agents", agents, locked } satisfies LauncherAgentsMessage);
  };

  const reply = (message: LauncherReplyMessage): void => channel.postMessage(message);

  // Each send is handled on its own; a slow one does not hold up the next.
  const handleSend = async (req: string, payload: unknown): Promise<void> => {
    if (source.isLocked()) {
      reply({ req, error: errorText(new Error(APP_LOCKED_ERROR)) });
      return;
    }
    try {
      await source.send(readQuickLaunchRequest(payload));
      reply({ req });
    } catch (error) {
      reply({ req, error: errorText(error) });
    }
  };

  const stop = listen(channel, (data) => {
    if (data.type === "list") publishAgents();
    else if (data.type === "send" && typeof data.req === "string") void handleSend(data.req, data.payload);
  });
  publishAgents();
  return { publishAgents, stop };
}
