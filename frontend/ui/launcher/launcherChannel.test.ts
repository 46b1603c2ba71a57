import { afterEach, describe, expect, it, vi } from "vitest";
import type { AgentSummary } from "../snapshot";
import {
  LAUNCHER_REPLY_TIMEOUT_MS,
  askForAgents,
  listenForAgents,
  requestLaunch,
  serveLauncherChannel,
  type LauncherPort,
  type LauncherServiceSource,
  type QuickLaunchRequest,
} from "./launcherChannel";

const NAME = "zun-desktop-launcher";
const opened: BroadcastChannel[] = [];

function channel(): BroadcastChannel {
  const made = new BroadcastChannel(NAME);
  opened.push(made);
  return made;
}

afterEach(() => {
  for (const made of opened.splice(0)) made.close();
  vi.useRealTimers();
});

const agentA: AgentSummary = {
  id: "dev-a",
  name: "Alpha",
  online: true,
  unreadCount: 2,
  pendingApprovals: 0,
  transport: "lan",
  latencyMs: 7,
};

const request: QuickLaunchRequest = { agentId: "dev-a", text: "собери отчёт", attachments: [], hideAfterSend: true };

/** Every message one end receives, in order. */
function inbox(port: BroadcastChannel): unknown[] {
  const seen: unknown[] = [];
  port.addEventListener("message", (event) => seen.push((event as MessageEvent).data));
  return seen;
}

async function until(check: () => boolean): Promise<void> {
  await vi.waitFor(() => expect(check()).toBe(true));
}

function source(overrides: Partial<LauncherServiceSource> = {}): LauncherServiceSource & { sent: QuickLaunchRequest[] } {
  const sent: QuickLaunchRequest[] = [];
  return {
    sent,
    agents: () => [agentA],
    isLocked: () => false,
    send: async (payload) => {
      sent.push(payload);
    },
    ...overrides,
  };
}

describe("agent list between the windows", () => {
  it("reaches a launcher that opened first and answers a later list request", async () => {
    const launcher = channel();
    const main = channel();
    const lists: AgentSummary[][] = [];
    listenForAgents(launcher, (agents) => lists.push(agents));

    serveLauncherChannel(main, source());
    await until(() => lists.length === 1);
    askForAgents(launcher);
    await until(() => lists.length === 2);
    expect(lists).toEqual([[agentA], [agentA]]);
  });

  it("is empty while locked and is posted again on request", async () => {
    const launcher = channel();
    const main = channel();
    let locked = true;
    const lists: AgentSummary[][] = [];
    listenForAgents(launcher, (agents) => lists.push(agents));

    const service = serveLauncherChannel(main, source({ isLocked: () => locked }));
    locked = false;
    service.publishAgents();
    await until(() => lists.length === 2);
    expect(lists).toEqual([[], [agentA]]);
  });

  it("ignores messages that are not agent lists and stops listening when asked", async () => {
    const launcher = channel();
    const main = channel();
    const lists: AgentSummary[][] = [];
    const stop = listenForAgents(launcher, (agents) => lists.push(agents));
    const mainInbox = inbox(launcher);

    main.postMessage("agents");
    main.postMessage({ type: "agents", agents: "none" });
    main.postMessage({ req: "x" });
    main.postMessage({ type: "agents", agents: [agentA] });
    await until(() => mainInbox.length === 4);
    stop();
    main.postMessage({ type: "agents", agents: [] });
    await until(() => mainInbox.length === 5);
    expect(lists).toEqual([[agentA]]);
  });
});

describe("send and reply", () => {
  it("delivers the request and resolves empty on success", async () => {
    const launcher = channel();
    const main = channel();
    const served = source();
    serveLauncherChannel(main, served);

    await expect(requestLaunch(launcher, request)).resolves.toBe("");
    expect(served.sent).toEqual([request]);
  });

  it.each([
    ["locked", source({ isLocked: () => true }), "Приложение заблокировано"],
    ["an error object", source({ send: () => Promise.reject(new Error("agent_offline")) }), "Ошибка: agent_offline"],
    ["a thrown text", source({ send: () => Promise.reject("нет связи") }), "нет связи"],
  ])("answers with the failure when %s", async (_label, served, error) => {
    const launcher = channel();
    serveLauncherChannel(channel(), served);
    await expect(requestLaunch(launcher, request)).resolves.toBe(error);
    expect(served.sent).toEqual([]);
  });

  it("settles each of several pending sends by its own reply", async () => {
    const launcher = channel();
    const main = channel();
    const releases = new Map<string, (error?: unknown) => void>();
    serveLauncherChannel(
      main,
      source({
        send: (payload) =>
          new Promise<void>((resolve, reject) => {
            releases.set(payload.text, (error) => (error ? reject(error) : resolve()));
          }),
      }),
    );

    const first = requestLaunch(launcher, { ...request, text: "первый" });
    const second = requestLaunch(launcher, { ...request, text: "второй" });
    await until(() => releases.size === 2);
    // The later send finishes first; neither waits for the other.
    releases.get("второй")?.(new Error("занято"));
    await expect(second).resolves.toBe("занято");
    releases.get("первый")?.();
    await expect(first).resolves.toBe("");
  });

  it("gives up after the time limit and ignores a late reply", async () => {
    vi.useFakeTimers();
    const posted: unknown[] = [];
    let deliver: ((event: MessageEvent) => void) | undefined;
    const port: LauncherPort = {
      postMessage: (message: unknown) => posted.push(message),
      addEventListener: ((_type: string, handler: (event: MessageEvent) => void) => {
        deliver = handler;
      }) as LauncherPort["addEventListener"],
      removeEventListener: (() => {
        deliver = undefined;
      }) as LauncherPort["removeEventListener"],
    };
    let result: string | undefined;
    void requestLaunch(port, request).then((error) => (result = error));
    const sent = posted[0] as { type: string; req: string; payload: QuickLaunchRequest };
    expect(sent).toMatchObject({ type: "send", payload: request });
    expect(sent.req).toMatch(/^[0-9a-f-]{36}$/);

    // A reply to some other request and a send echo with the same id are not answers.
    deliver?.(new MessageEvent("message", { data: { req: "other" } }));
    deliver?.(new MessageEvent("message", { data: { type: "send", req: sent.req } }));
    await vi.advanceTimersByTimeAsync(LAUNCHER_REPLY_TIMEOUT_MS - 1);
    expect(result).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(result).toBe("Нет подтверждения главного окна");
    expect(deliver).toBeUndefined();
  });

  it("gives each send a fresh request id", async () => {
    const launcher = channel();
    const main = channel();
    const seen = inbox(main);
    void requestLaunch(launcher, request, 5);
    void requestLaunch(launcher, request, 5);
    await until(() => seen.length === 2);
    const [a, b] = seen as Array<{ req: string }>;
    expect(a?.req).not.toBe(b?.req);
  });
});
