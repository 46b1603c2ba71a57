// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AgentSummary } from "../snapshot";
import { installFakeShell, removeFakeShell, type FakeShell } from "../../testing/fakeShell";
import { serveLauncherChannel, type QuickLaunchRequest } from "./launcherChannel";

// The window's own end of the channel, without booting the rest of the page.
const windowEnd = vi.hoisted(() => ({ channel: undefined as BroadcastChannel | undefined }));
vi.mock("../singletons", () => ({
  get launcherChannel() {
    return windowEnd.channel;
  },
}));

const { QuickLauncherWindow } = await import("./QuickLauncherWindow");

const ALPHA: AgentSummary = { id: "dev-a", name: "Alpha", online: true, unreadCount: 0, pendingApprovals: 0, transport: "lan" };

let mainEnd: BroadcastChannel;
let shell: FakeShell;

beforeEach(() => {
  windowEnd.channel = new BroadcastChannel("zun-desktop-launcher");
  mainEnd = new BroadcastChannel("zun-desktop-launcher");
  shell = installFakeShell({ answers: { hide_quick_launcher: { result: null }, show_main_window: { result: null } } });
});

afterEach(() => {
  cleanup();
  windowEnd.channel?.close();
  mainEnd.close();
  removeFakeShell();
  vi.useRealTimers();
});

function field(): HTMLTextAreaElement {
  return screen.getByLabelText("Быстрый запрос агенту") as HTMLTextAreaElement;
}

async function submitText(text: string, keys: { ctrlKey?: boolean } = {}): Promise<void> {
  fireEvent.input(field(), { target: { value: text } });
  fireEvent.keyDown(field(), { key: "Enter", ...keys });
}

describe("QuickLauncherWindow", () => {
  it("asks a main window that started later for the agents and hands it the request", async () => {
    render(<QuickLauncherWindow />);
    const sent: QuickLaunchRequest[] = [];
    // Started after the launcher: only the launcher's list request brings the agents now.
    const asked: unknown[] = [];
    mainEnd.addEventListener("message", (event) => asked.push((event as MessageEvent).data));
    await waitFor(() => expect(asked).toEqual([{ type: "list" }]));
    expect(screen.queryAllByRole("tab")).toHaveLength(0);

    const service = serveLauncherChannel(mainEnd, {
      agents: () => [ALPHA],
      isLocked: () => false,
      send: async (request) => {
        sent.push(request);
      },
    });
    await screen.findByRole("tab", { name: /Alpha/ });
    await submitText("собери отчёт", { ctrlKey: true });
    await waitFor(() => expect(shell.calls.map((call) => call.command)).toEqual(["hide_quick_launcher", "hide_quick_launcher"]));
    expect(sent).toEqual([{ agentId: "dev-a", text: "собери отчёт", attachments: [], hideAfterSend: true }]);
    expect(screen.queryByRole("alert")).toBeNull();
    service.stop();
  });

  it("receives the agent list posted before it asked", async () => {
    render(<QuickLauncherWindow />);
    const lists: unknown[] = [];
    mainEnd.addEventListener("message", (event) => lists.push((event as MessageEvent).data));
    await waitFor(() => expect(lists).toEqual([{ type: "list" }]));
    mainEnd.postMessage({ type: "agents", agents: [ALPHA] });
    await screen.findByRole("tab", { name: /Alpha/ });
    mainEnd.postMessage({ type: "agents", agents: [] });
    await waitFor(() => expect(screen.queryAllByRole("tab")).toHaveLength(0));
  });

  it("shows the main window's refusal while locked, stays up, and clears it after a later success", async () => {
    let locked = false;
    const asked: unknown[] = [];
    mainEnd.addEventListener("message", (event) => asked.push((event as MessageEvent).data));
    render(<QuickLauncherWindow />);
    await waitFor(() => expect(asked).toEqual([{ type: "list" }]));
    const service = serveLauncherChannel(mainEnd, { agents: () => [ALPHA], isLocked: () => locked, send: async () => {} });
    await screen.findByRole("tab", { name: /Alpha/ });
    // Locked after the launcher got its list: the send itself is refused.
    locked = true;
    await submitText("задача");
    expect((await screen.findByRole("alert")).textContent).toBe("Приложение заблокировано");
    expect(shell.calls).toEqual([]);
    // Refused, so it was not sent: the text is back for another try.
    expect(field().value).toBe("задача");

    locked = false;
    fireEvent.keyDown(field(), { key: "Enter" });
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    await waitFor(() =>
      expect(shell.calls.map((call) => call.command)).toEqual(["show_main_window", "hide_quick_launcher", "hide_quick_launcher"]),
    );
    service.stop();
  });

  it("says the application is locked while it is, keeps the typed text, and sends it after unlocking", async () => {
    let locked = true;
    const sent: QuickLaunchRequest[] = [];
    render(<QuickLauncherWindow />);
    const service = serveLauncherChannel(mainEnd, {
      agents: () => [ALPHA],
      isLocked: () => locked,
      send: async (request) => void sent.push(request),
    });
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe("Приложение заблокировано");
    // A styled line in the capsule's agent bar, not loose text above the capsule.
    expect(alert.className).toBe("zun-ql-alert");
    expect(alert.parentElement?.className).toBe("zun-ql-agent-bar");
    await submitText("задача");
    expect(field().value).toBe("задача");

    locked = false;
    service.publishAgents();
    await screen.findByRole("tab", { name: /Alpha/ });
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.keyDown(field(), { key: "Enter" });
    await waitFor(() => expect(sent.map((request) => request.text)).toEqual(["задача"]));
    service.stop();
  });

  it("gives up after thirty seconds without an answer", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    render(<QuickLauncherWindow />);
    mainEnd.postMessage({ type: "agents", agents: [ALPHA] });
    await vi.waitFor(() => expect(screen.queryAllByRole("tab")).toHaveLength(1));
    await submitText("никто не ответит");
    expect(field().value).toBe("");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(29_999);
    });
    expect(screen.queryByRole("alert")).toBeNull();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(screen.getByRole("alert").textContent).toBe("Нет подтверждения главного окна");
    expect(shell.calls).toEqual([]);
  });
});
