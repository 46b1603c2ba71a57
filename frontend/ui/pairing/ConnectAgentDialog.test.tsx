// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PairingTarget } from "../../core";
import type { QrLoginSocket } from "../../core/pairing/qrLogin";
import { phoneOffer } from "../../core/pairing/qrLoginPhone.testSupport";
import { RELAY_RU_URL, RELAY_SE_URL } from "../../core/serviceEndpoints";
import { decodeQrSvg } from "../components/qrSvgDecode.testSupport";
import { installFakeShell } from "../../testing/fakeShell";
import { CONFIRM_DELAY_MS } from "./confirmDelay";
import { ConnectAgentDialog, type ConnectAgentDialogProps } from "./ConnectAgentDialog";
import { knownAgentFor } from "./knownAgent";
import { LOCAL_HERMES_NOT_FOUND, type LocalHermesDetection, type LocalTicketResult } from "./localHermes";

/** A relay socket the test opens, feeds and watches. */
class FakeRelaySocket implements QrLoginSocket {
  static all: FakeRelaySocket[] = [];
  static latest(): FakeRelaySocket {
    const socket = FakeRelaySocket.all.at(-1);
    if (!socket) throw new Error("no relay socket opened");
    return socket;
  }
  onopen: QrLoginSocket["onopen"] = null;
  onmessage: QrLoginSocket["onmessage"] = null;
  onerror: QrLoginSocket["onerror"] = null;
  onclose: QrLoginSocket["onclose"] = null;
  sent: string[] = [];
  closed = false;
  constructor(readonly url: string) {
    FakeRelaySocket.all.push(this);
  }
  send(data: string): void {
    this.sent.push(data);
  }
  close(): void {
    this.closed = true;
  }
  open(): void {
    act(() => this.onopen?.({}));
  }
  receive(text: string): void {
    this.onmessage?.({ data: text });
  }
}
const openFakeRelay = (url: string) => new FakeRelaySocket(url);

/** Stands in for the desktop controller behind the main window's bindings. */
function fakeController() {
  const paired: PairingTarget[] = [];
  const failures = new Map<string, Error>();
  return {
    paired,
    failures,
    pairTarget: vi.fn(async (target: PairingTarget) => {
      const failure = failures.get(target.ticket);
      if (failure) throw failure;
      paired.push(target);
      return { id: `dev-${target.ticket}` };
    }),
  };
}

const NOT_FOUND = async () => LOCAL_HERMES_NOT_FOUND;

function renderDialog(props: Partial<ConnectAgentDialogProps> = {}) {
  const controller = fakeController();
  const onClose = vi.fn();
  const view = render(
    <ConnectAgentDialog
      onClose={onClose}
      onPairedTarget={async (target) => {
        await controller.pairTarget(target);
      }}
      openQrSocket={openFakeRelay}
      detectLocalHermesFn={NOT_FOUND}
      {...props}
    />,
  );
  return { ...view, controller, onClose };
}

/** A dialog a link opened, already in view long enough to be confirmed. */
function renderLinkDialogInView(props: Partial<ConnectAgentDialogProps>) {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  try {
    const view = renderDialog(props);
    act(() => void vi.advanceTimersByTime(CONFIRM_DELAY_MS));
    return view;
  } finally {
    vi.useRealTimers();
  }
}

const tab = (name: string) => fireEvent.click(screen.getByRole("tab", { name: new RegExp(`^${name}`) }));
const alertText = () => screen.queryByRole("alert")?.textContent ?? null;
/** The alert's sentence and the code in its small print (null without one). */
const alertParts = (): [string | null, string | null] => {
  const alert = screen.queryByRole("alert");
  const code = alert?.querySelector(".zun-ps-failure-code")?.textContent ?? null;
  const all = alert?.textContent ?? null;
  return [all === null || code === null ? all : all.slice(0, all.length - code.length), code];
};
const qrUri = () => decodeQrSvg(screen.getByRole("img", { name: "QR-код для входа на компьютер" })) ?? "";
const cardValue = (label: string) => screen.getByText(label).nextElementSibling?.textContent;
const agents = (...tickets: string[]) =>
  tickets.map((ticket, i) => ({ ticket, server: `wss://agent${i}.example/ws`, agentName: `Агент ${i + 1}` }));

beforeEach(() => {
  FakeRelaySocket.all = [];
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("the dialog frame", () => {
  it("shows the header and the four ways in order, the QR way first", () => {
    renderDialog();
    const dialog = screen.getByRole("dialog", { name: "Подключение агента Zun Desktop" });
    expect(dialog.className).toBe("zun-ps-backdrop");
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(within(dialog).getByRole("heading", { level: 2 }).textContent).toBe("Подключить агента");
    expect(screen.getByText("Выберите удобный способ сопряжения ПК с вашим Hermes-агентом")).toBeTruthy();
    const tabs = within(screen.getByRole("tablist", { name: "Способы сопряжения" })).getAllByRole("tab");
    expect(tabs.map((item) => item.textContent)).toEqual(["QR с экрана", "Код переноса", "Localhost 1-Click", "Ссылка zun://"]);
    expect(tabs.map((item) => item.className)).toEqual(["zun-ps-tab is-active", "zun-ps-tab", "zun-ps-tab", "zun-ps-tab"]);
  });

  it("closes by its button, a click on the backdrop and Escape, but not by a click inside", () => {
    const { onClose } = renderDialog();
    fireEvent.click(screen.getByText("Подключить агента"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("dialog"));
    fireEvent.click(screen.getByRole("button", { name: "Закрыть окно подключения" }));
    const escape = new KeyboardEvent("keydown", { key: "Escape", cancelable: true });
    act(() => void window.dispatchEvent(escape));
    expect(escape.defaultPrevented).toBe(true);
    expect(onClose).toHaveBeenCalledTimes(3);
  });

  it("has no close button and ignores Escape without a close handler, and renders nothing while closed", () => {
    const { rerender } = render(<ConnectAgentDialog onPairedTarget={async () => {}} openQrSocket={openFakeRelay} detectLocalHermesFn={NOT_FOUND} />);
    expect(screen.queryByRole("button", { name: "Закрыть окно подключения" })).toBeNull();
    const escape = new KeyboardEvent("keydown", { key: "Escape", cancelable: true });
    window.dispatchEvent(escape);
    expect(escape.defaultPrevented).toBe(false);
    rerender(<ConnectAgentDialog open={false} onPairedTarget={async () => {}} openQrSocket={openFakeRelay} detectLocalHermesFn={NOT_FOUND} />);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(FakeRelaySocket.latest().closed).toBe(true);
  });
});

describe("the transfer code", () => {
  const codeField = () => screen.getByLabelText("Код переноса (XXXX-XXXX)") as HTMLInputElement;
  const submitButton = () => screen.getByRole("button", { name: "Подключиться" }) as HTMLButtonElement;
  const type = (text: string) => fireEvent.input(codeField(), { target: { value: text } });

  it.each([
    ["eight lower-case symbols", "abcd2345", "ABCD-2345", true],
    ["a pasted text of 12 symbols", "ABCDEFGHJKMN", "ABCD-EFGH", true],
    ["seven symbols", "ABCD234", "ABCD-234", false],
    ["symbols outside the ticket alphabet", "I0O1-ab", "AB", false],
  ])("formats %s and enables the button only at eight", (_, typed, shown, enabled) => {
    renderDialog({ initialMode: "code" });
    type(typed);
    expect(codeField().value).toBe(shown);
    expect(submitButton().disabled).toBe(!enabled);
  });

  it.each([
    ["Relay RU", RELAY_RU_URL],
    ["Relay SE", RELAY_SE_URL],
  ])("hands over a target on %s", async (relay, url) => {
    const { controller } = renderDialog({ initialMode: "code" });
    fireEvent.click(screen.getByRole("button", { name: relay }));
    type("k7q2-m9xa");
    fireEvent.click(submitButton());
    await waitFor(() => expect(controller.paired).toHaveLength(1));
    expect(controller.paired[0]).toEqual({ ticket: "K7Q2M9XA", server: url, relay: url, relayUrls: [url], room: "pair-K7Q2M9XA" });
  });

  it.each<[string, string, Error, [string, string | null]]>([
    ["the untouched custom address", "wss://", new Error("unused"), ["Недопустимый адрес WebSocket", null]],
    ["a plain ws relay on the internet", "ws://relay.example.org/ws", new Error("unused"), ["Недопустимый адрес WebSocket", null]],
    [
      "a pairing the pool refuses",
      "  wss://relay.example.org/ws ",
      new Error("max_agents_reached"),
      ["Подключено уже 10 агентов, больше нельзя. Отключите одного, чтобы добавить нового.", "max_agents_reached"],
    ],
    ["a failure without a message", "wss://relay.example.org/ws", new Error(""), ["Неверный 8-значный код переноса", null]],
  ])("shows why it failed for %s and keeps the inputs", async (_, address, failure, shown) => {
    const { controller } = renderDialog({ initialMode: "code" });
    controller.failures.set("K7Q2M9XA", failure);
    fireEvent.click(screen.getByRole("button", { name: "Свой URL" }));
    const custom = screen.getByLabelText("Адрес WebSocket-релея") as HTMLInputElement;
    expect(custom.value).toBe("wss://");
    fireEvent.input(custom, { target: { value: address } });
    type("K7Q2M9XA");
    fireEvent.click(submitButton());
    await waitFor(() => expect(alertParts()).toEqual(shown));
    expect(codeField().value).toBe("K7Q2-M9XA");
    expect(custom.value).toBe(address.trim());
    expect(submitButton().disabled).toBe(false);
    type("K7Q2M9X");
    expect(alertText()).toBeNull();
  });

  it("keeps the code while another tab is shown", () => {
    renderDialog({ initialMode: "code" });
    type("ABCD2345");
    tab("Ссылка");
    tab("Код переноса");
    expect(codeField().value).toBe("ABCD-2345");
  });
});

describe("the link or ticket", () => {
  const field = () => screen.getByLabelText("Ссылка или JSON билета") as HTMLTextAreaElement;
  const preview = () => screen.queryByRole("status")?.textContent ?? null;
  const submitButton = () => screen.getByRole("button", { name: "Подключить" }) as HTMLButtonElement;

  it.each([
    [
      "a direct ticket shows its direct address",
      "zun://connect?ticket=abcd2345&server=ws://192.168.1.5:8790",
      "Билет ABCD2345 · сервер ws://192.168.1.5:8790",
    ],
    [
      "a relay ticket shows its server and the agent's name",
      `zun://pair?ticket=ABCD2345&relay=${RELAY_SE_URL}&agentName=Лаборатория`,
      `Билет ABCD2345 · сервер ${RELAY_SE_URL} · агент «Лаборатория»`,
    ],
    [
      "the control script's JSON",
      JSON.stringify({ ticket: "ABCD2345", link: `zun://connect?ticket=ABCD2345&server=${RELAY_RU_URL}&room=pair-ABCD2345` }),
      `Билет ABCD2345 · сервер ${RELAY_RU_URL}`,
    ],
  ])("previews %s and pairs it", async (_, link, shown) => {
    const { controller } = renderLinkDialogInView({ initialMode: "link", initialLink: `  ${link}\n` });
    expect(field().value).toBe(`  ${link}\n`);
    expect(preview()).toBe(shown);
    expect(alertText()).toBeNull();
    fireEvent.click(submitButton());
    await waitFor(() => expect(controller.paired).toHaveLength(1));
    expect(controller.paired[0]?.ticket).toBe("ABCD2345");
  });

  it.each([
    ["a room that is not the ticket's", `zun://connect?ticket=ABCD2345&server=${RELAY_RU_URL}&room=pair-ZZZZ2222`, "Комната не соответствует билету"],
    ["broken JSON", "{ticket", "Некорректный JSON билета"],
    ["a plain ws server on the internet without the agent's key", "zun://connect?ticket=ABCD2345&server=ws://agent.example.org", "Недопустимый адрес WebSocket"],
  ])("explains %s and offers no submit", (_, link, shown) => {
    renderDialog({ initialMode: "link" });
    expect(submitButton().disabled).toBe(true);
    fireEvent.input(field(), { target: { value: link } });
    expect(alertText()).toBe(shown);
    expect(preview()).toBeNull();
    expect(submitButton().disabled).toBe(true);
  });

  it("offers an agent paired already back instead of a copy, and adds a copy only when asked", async () => {
    const spk = "A".repeat(43);
    const link = `zun://pair?ticket=ABCD2345&server=${RELAY_RU_URL}&room=pair-ABCD2345&spk=${spk}`;
    const reconnect = vi.fn();
    const pairedAgents = {
      find: (target: PairingTarget) => knownAgentFor(target, [{ id: "dev-1", name: "Double Agent", agentKey: spk, addresses: [] }]),
      reconnect,
    };
    const { controller } = renderLinkDialogInView({ initialMode: "link", initialLink: link, pairedAgents });
    expect(screen.getByText("Этот агент уже подключён")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Переподключить" }));
    expect(reconnect).toHaveBeenCalledWith("dev-1");
    expect(controller.paired).toHaveLength(0);
    fireEvent.click(screen.getByRole("button", { name: "Добавить ещё одно устройство" }));
    await waitFor(() => expect(controller.paired).toHaveLength(1));
    expect(reconnect).toHaveBeenCalledTimes(1);
  });

  it("shows a refused pairing and keeps the link", async () => {
    const link = `zun://connect?ticket=ABCD2345&server=${RELAY_RU_URL}&room=pair-ABCD2345`;
    const { controller } = renderLinkDialogInView({ initialMode: "link", initialLink: link });
    controller.failures.set("ABCD2345", new Error("agent_already_paired"));
    fireEvent.click(submitButton());
    await waitFor(() => expect(alertParts()).toEqual(["Это устройство агента уже подключено.", "agent_already_paired"]));
    expect(field().value).toBe(link);
    fireEvent.input(field(), { target: { value: `${link} ` } });
    expect(alertText()).toBeNull();
  });

  describe("handed over by a link", () => {
    const link = `zun://connect?ticket=ABCD2345&server=${RELAY_RU_URL}&room=pair-ABCD2345`;
    const dialogElement = () => screen.getByRole("dialog", { name: "Подключение агента Zun Desktop" });
    const enter = (target: Element, repeat = false) => fireEvent.keyDown(target, { key: "Enter", repeat });

    it("takes the focus on itself and refuses Enter and clicks until it has been in view for a moment", async () => {
      vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
      const { controller } = renderDialog({ initialMode: "link", initialLink: link });
      expect(document.activeElement).toBe(dialogElement());
      enter(dialogElement());
      fireEvent.click(submitButton());
      fireEvent.submit(submitButton().closest("form")!);
      act(() => void vi.advanceTimersByTime(CONFIRM_DELAY_MS - 1));
      enter(dialogElement());
      expect(submitButton().disabled).toBe(true);
      act(() => void vi.advanceTimersByTime(1));
      vi.useRealTimers();
      await act(async () => {});
      expect(controller.paired).toHaveLength(0);

      // A key held down since before: only its repeats arrive.
      enter(dialogElement(), true);
      await act(async () => {});
      expect(controller.paired).toHaveLength(0);

      expect(submitButton().disabled).toBe(false);
      enter(dialogElement());
      await waitFor(() => expect(controller.paired).toHaveLength(1));
    });

    it.each([
      ["with no key before", false],
      ["after a key pressed and let go before", true],
    ])("takes the first Enter after the moment %s, even one the engine marks as a repeat", async (_, pressedBefore) => {
      vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
      const { controller } = renderDialog({ initialMode: "link", initialLink: link });
      if (pressedBefore) {
        enter(dialogElement());
        fireEvent.keyUp(dialogElement(), { key: "Enter" });
      }
      act(() => void vi.advanceTimersByTime(CONFIRM_DELAY_MS));
      vi.useRealTimers();
      await act(async () => {});
      enter(dialogElement(), true);
      await waitFor(() => expect(controller.paired).toHaveLength(1));
    });

    it("a click after the moment pairs", async () => {
      const { controller } = renderLinkDialogInView({ initialMode: "link", initialLink: link });
      fireEvent.click(submitButton());
      await waitFor(() => expect(controller.paired).toHaveLength(1));
    });

    it("a dialog the person opened waits for nothing and takes the keyboard", async () => {
      const { controller } = renderDialog({ initialMode: "link" });
      expect(dialogElement().contains(document.activeElement)).toBe(true);
      fireEvent.input(field(), { target: { value: link } });
      fireEvent.click(submitButton());
      await waitFor(() => expect(controller.paired).toHaveLength(1));
    });

    it("connects by Enter in the field, where Shift+Enter breaks the line", async () => {
      const { controller } = renderDialog({ initialMode: "link" });
      fireEvent.input(field(), { target: { value: link } });
      expect(fireEvent.keyDown(field(), { key: "Enter", shiftKey: true })).toBe(true);
      expect(controller.paired).toHaveLength(0);
      expect(fireEvent.keyDown(field(), { key: "Enter" })).toBe(false);
      await waitFor(() => expect(controller.paired).toHaveLength(1));
    });
  });

  it.each([
    ["no clipboard reading", undefined, "Буфер обмена недоступен в этом окружении — вставьте текст через Cmd/Ctrl+V.", ""],
    ["an empty clipboard", { readText: async () => "  \n" }, "Буфер обмена пуст.", ""],
    ["a refused read", { readText: () => Promise.reject(new DOMException("denied", "NotAllowedError")) }, "Нет доступа к буферу обмена — вставьте текст вручную через Cmd/Ctrl+V.", ""],
    ["a link on the clipboard", { readText: async () => `\tzun://connect?ticket=ABCD2345&server=${RELAY_RU_URL}&room=pair-ABCD2345 ` }, null, `zun://connect?ticket=ABCD2345&server=${RELAY_RU_URL}&room=pair-ABCD2345`],
  ])("pastes from %s", async (_, clipboard, error, text) => {
    vi.stubGlobal("navigator", { userAgent: "test", clipboard });
    renderDialog({ initialMode: "link" });
    fireEvent.click(screen.getByRole("button", { name: "Вставить из буфера обмена" }));
    await waitFor(() => expect(error === null ? field().value : alertText()).toBe(error ?? text));
    expect(field().value).toBe(text);
  });

  it("reads the first link once, when the dialog is made", () => {
    const { rerender } = renderDialog({ initialMode: "link", initialLink: "ABCD2345" });
    rerender(
      <ConnectAgentDialog initialMode="link" initialLink="WXYZ2345" onPairedTarget={async () => {}} openQrSocket={openFakeRelay} detectLocalHermesFn={NOT_FOUND} />,
    );
    expect(field().value).toBe("ABCD2345");
  });
});

describe("the local agent", () => {
  const SCRIPT = "/home/u/.hermes/plugins/zun-platform/zunctl.py";
  const scriptOnly: LocalHermesDetection = { found: true, zunctlPath: SCRIPT, directUrl: null, agentName: null, port: null, source: "zunctl" };
  const portOnly: LocalHermesDetection = {
    found: true,
    zunctlPath: null,
    directUrl: "ws://127.0.0.1:8790",
    agentName: "Домашний",
    port: 8790,
    source: "port",
  };
  const issued: LocalTicketResult = {
    ok: true,
    deeplink: `zun://connect?ticket=HMST2345&server=${RELAY_RU_URL}&room=pair-HMST2345`,
    room: "pair-HMST2345",
    server: RELAY_RU_URL,
    ticket: "HMST2345",
  };

  it("offers the host found by its script on every tab and pairs it at the loopback address", async () => {
    const issueLocalTicketFn = vi.fn(async () => issued);
    const { controller } = renderDialog({ detectLocalHermesFn: async () => scriptOnly, issueLocalTicketFn });
    await screen.findByText("На этом компьютере найден ваш агент — подключить в 1 клик");
    expect(screen.getByText(`ws://127.0.0.1:8790 · ${SCRIPT}`)).toBeTruthy();
    expect(screen.getByRole("tab", { name: "Localhost 1-Click Найден" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Подключить" }));
    await waitFor(() => expect(controller.paired).toHaveLength(1));
    expect(issueLocalTicketFn).toHaveBeenCalledWith(true);
    expect(controller.paired[0]).toEqual({ ticket: "HMST2345", server: "ws://127.0.0.1:8790", directUrl: "ws://127.0.0.1:8790", relayUrls: [] });
  });

  it("lists what it found and names the target after the detected agent", async () => {
    const { controller } = renderDialog({ initialMode: "localhost", detectLocalHermesFn: async () => portOnly, issueLocalTicketFn: async () => issued });
    await screen.findByText("Источник");
    expect(screen.queryByText("Утилита zunctl.py")).toBeNull();
    expect(cardValue("Источник")).toBe("port");
    expect(cardValue("Прямой адрес")).toBe("ws://127.0.0.1:8790");
    expect(cardValue("Локальный порт")).toBe(":8790");
    fireEvent.click(screen.getByRole("button", { name: "Подключить локальный агент в 1 клик" }));
    await waitFor(() => expect(controller.paired).toHaveLength(1));
    expect(controller.paired[0]?.agentName).toBe("Домашний");
  });

  it.each<[string, () => Promise<LocalTicketResult>, [string, string | null]]>([
    // The script's own English words stay, as small print under a Russian lead.
    ["the script fails", async () => ({ ok: false, error: "zunctl ticket failed" }), ["Не удалось подключить агента.", "zunctl ticket failed"]],
    ["the command answers nothing", async () => undefined as unknown as LocalTicketResult, ["Не удалось выпустить локальный билет через zunctl.py", null]],
    ["the ticket is another than the link's", async () => ({ ...issued, ticket: "WXYZ2345" }), ["Несовпадение локального билета", null]],
  ])("shows why the one-click connect failed when %s", async (_, issueLocalTicketFn, shown) => {
    renderDialog({ initialMode: "localhost", detectLocalHermesFn: async () => scriptOnly, issueLocalTicketFn });
    fireEvent.click(await screen.findByRole("button", { name: "Подключить локальный агент в 1 клик" }));
    await waitFor(() => expect(alertParts()).toEqual(shown));
    expect((screen.getByRole("button", { name: "Подключить локальный агент в 1 клик" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("says nothing was found outside the desktop shell, and offers no connect", async () => {
    renderDialog({ initialMode: "localhost", detectLocalHermesFn: undefined });
    await waitFor(() => expect(screen.getByRole("button", { name: "Проверить снова" })).toBeTruthy());
    expect(screen.getByRole("status").textContent).toBe(
      "Локальный Hermes на этом ПК не обнаружен.Проверяются ~/.hermes/plugins/zun-platform/zunctl.py и порт 127.0.0.1:8790. Если агент работает на другом компьютере, используйте вкладку «QR с экрана» или «Код переноса».",
    );
    expect(screen.queryByRole("button", { name: /Подключить/ })).toBeNull();
    expect(screen.getByRole("tab", { name: "Localhost 1-Click" })).toBeTruthy();
  });

  it("checks again on request and reports a failed check", async () => {
    let answer: () => Promise<LocalHermesDetection> = async () => scriptOnly;
    renderDialog({ initialMode: "localhost", detectLocalHermesFn: () => answer() });
    await screen.findByText("Утилита zunctl.py");
    let release: () => void = () => {};
    answer = () => new Promise((_, reject) => (release = () => reject(new Error())));
    fireEvent.click(screen.getByRole("button", { name: "Проверить снова" }));
    expect((screen.getByRole("button", { name: "Поиск..." }) as HTMLButtonElement).disabled).toBe(true);
    release();
    await waitFor(() => expect(alertText()).toBe("Не удалось проверить локальный Hermes"));
    expect(screen.getByText("Локальный Hermes на этом ПК не обнаружен.")).toBeTruthy();
  });

  it("asks the native core through the command wrapper inside the shell", async () => {
    const shell = installFakeShell({
      answers: { detect_local_hermes: { result: scriptOnly }, issue_local_hermes_ticket: { result: issued } },
    });
    try {
      const { controller } = renderDialog({ initialMode: "localhost", detectLocalHermesFn: undefined });
      fireEvent.click(await screen.findByRole("button", { name: "Подключить локальный агент в 1 клик" }));
      await waitFor(() => expect(controller.paired).toHaveLength(1));
      expect(shell.calls).toEqual([
        { command: "detect_local_hermes", args: null },
        { command: "issue_local_hermes_ticket", args: { directOnly: true } },
      ]);
    } finally {
      delete (window as { __ZUN_IPC__?: unknown }).__ZUN_IPC__;
    }
  });
});

describe("the QR login", () => {
  const badge = () => document.querySelector(".zun-qr-layout .zun-ps-badge");

  it("shows the session's link, room and device name, waits on the chosen relay and switches relays", () => {
    renderDialog({ deviceName: "Рабочий ПК" });
    const first = FakeRelaySocket.latest();
    const uri = new URL(qrUri());
    const room = uri.searchParams.get("room");
    expect(uri.protocol).toBe("zun:");
    expect(uri.searchParams.get("relay")).toBe(RELAY_RU_URL);
    expect(uri.searchParams.get("name")).toBe("Рабочий ПК");
    expect(cardValue("Комната релея")).toBe(room);
    expect(cardValue("Имя устройства")).toBe("Рабочий ПК");
    expect(cardValue("Действует ещё")).toBe("2:00");
    expect(new URL(first.url).searchParams.get("room")).toBe(room);
    expect(badge()?.textContent).toBe("Подключение к Relay RU...");
    expect(badge()?.className).toBe("zun-ps-badge tone-accent");
    first.open();
    expect(badge()?.textContent).toBe("Ожидание сканирования · Relay RU");

    fireEvent.click(within(screen.getByRole("group", { name: "Выбор релея" })).getByRole("button", { name: "SE" }));
    const second = FakeRelaySocket.latest();
    expect(first.closed).toBe(true);
    expect(second).not.toBe(first);
    expect(second.url.startsWith(RELAY_SE_URL)).toBe(true);
    expect(cardValue("Комната релея")).not.toBe(room);
    expect(new URL(qrUri()).searchParams.get("relay")).toBe(RELAY_SE_URL);
    expect(badge()?.textContent).toBe("Подключение к Relay SE...");
    second.open();
    expect(badge()?.textContent).toBe("Ожидание сканирования · Relay SE");
  });

  it("fails at once with a used session after a visit to another tab, until the code is refreshed", () => {
    renderDialog();
    const room = cardValue("Комната релея");
    tab("Код переноса");
    expect(FakeRelaySocket.latest().closed).toBe(true);
    tab("QR с экрана");
    return waitFor(() => expect(alertText()).toBe("Сессия QR уже использована")).then(() => {
      expect(badge()?.textContent).toBe("Ошибка канала релея");
      expect(cardValue("Действует ещё")).toBe("—");
      expect(FakeRelaySocket.all).toHaveLength(1);
      fireEvent.click(screen.getByRole("button", { name: "Обновить QR" }));
      expect(cardValue("Комната релея")).not.toBe(room);
      expect(FakeRelaySocket.all).toHaveLength(2);
      expect(alertText()).toBeNull();
      expect(cardValue("Действует ещё")).toBe("2:00");
    });
  });

  it("expires after two minutes, dims the code and starts afresh on refresh", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
    renderDialog();
    FakeRelaySocket.latest().open();
    await act(async () => {
      vi.advanceTimersByTime(60_500);
    });
    expect(cardValue("Действует ещё")).toBe("1:00");
    await act(async () => {
      vi.advanceTimersByTime(60_000);
    });
    expect(badge()?.textContent).toBe("Срок действия QR истёк");
    expect(badge()?.className).toBe("zun-ps-badge tone-caution");
    expect(alertText()).toBe("Срок действия QR истёк");
    expect(cardValue("Действует ещё")).toBe("0:00");
    expect(document.querySelector(".zun-qr-wrap")?.className).toBe("zun-qr-wrap is-expired");
    const overlay = document.querySelector(".zun-qr-expired-overlay") as HTMLElement;
    expect(overlay.textContent).toBe("QR-код истёкОбновить QR");
    const room = cardValue("Комната релея");
    fireEvent.click(within(overlay).getByRole("button", { name: "Обновить QR" }));
    expect(cardValue("Комната релея")).not.toBe(room);
    expect(cardValue("Действует ещё")).toBe("2:00");
    expect(document.querySelector(".zun-qr-wrap")?.className).toBe("zun-qr-wrap");
    expect(badge()?.textContent).toBe("Подключение к Relay RU...");
    expect(alertText()).toBeNull();
  });

  it("hands all agents of an offer to the list handler at once", async () => {
    const onPairedTargets = vi.fn(async () => {});
    renderDialog({ onPairedTargets });
    const socket = FakeRelaySocket.latest();
    socket.open();
    socket.receive(JSON.stringify(phoneOffer(qrUri(), { v: 1, agents: agents("AAAA2345", "BBBB2345") })));
    await waitFor(() => expect(badge()?.textContent).toBe("Подключение подтверждено с телефона"));
    expect(onPairedTargets).toHaveBeenCalledTimes(1);
    expect((onPairedTargets.mock.calls[0] as unknown as [PairingTarget[]])[0].map((target) => target.ticket)).toEqual(["AAAA2345", "BBBB2345"]);
    expect(socket.sent).toEqual(['{"t":"qr_login_ack","status":"ok","accepted":2}']);
  });

  it("pairs the agents one after another, also once the first success has closed the dialog", async () => {
    const controller = fakeController();
    let open = true;
    const view = render(
      <ConnectAgentDialog
        onPairedTarget={async (target) => {
          await controller.pairTarget(target);
          open = false;
          view.unmount();
        }}
        openQrSocket={openFakeRelay}
        detectLocalHermesFn={NOT_FOUND}
      />,
    );
    const socket = FakeRelaySocket.latest();
    socket.receive(JSON.stringify(phoneOffer(qrUri(), { v: 1, agents: agents("AAAA2345", "BBBB2345", "CCCC2345") })));
    await waitFor(() => expect(controller.paired.map((target) => target.ticket)).toEqual(["AAAA2345", "BBBB2345", "CCCC2345"]));
    expect(open).toBe(false);
  });

  it("pairs every agent past a failure and shows which failed and why", async () => {
    const { controller } = renderDialog();
    controller.failures.set("BBBB2345", new Error("pairing_timeout"));
    FakeRelaySocket.latest().receive(JSON.stringify(phoneOffer(qrUri(), { v: 1, agents: agents("AAAA2345", "BBBB2345", "CCCC2345") })));
    await waitFor(() => expect(alertText()).toMatch(/^.+: Агент не ответил за 15 секунд\. Проверьте, что он запущен, и попробуйте снова\.$/));
    expect(controller.paired.map((target) => target.ticket)).toEqual(["AAAA2345", "CCCC2345"]);
    expect(controller.pairTarget).toHaveBeenCalledTimes(3);
  });

  it("hands the failures to the caller once the dialog has closed", async () => {
    const controller = fakeController();
    controller.failures.set("CCCC2345", new Error("pairing_timeout"));
    const onHandOverFailed = vi.fn();
    const view = render(
      <ConnectAgentDialog
        onPairedTarget={async (target) => {
          await controller.pairTarget(target);
          view.rerender(<ConnectAgentDialog open={false} onPairedTarget={async () => {}} onHandOverFailed={onHandOverFailed} />);
        }}
        onHandOverFailed={onHandOverFailed}
        openQrSocket={openFakeRelay}
        detectLocalHermesFn={NOT_FOUND}
      />,
    );
    FakeRelaySocket.latest().receive(JSON.stringify(phoneOffer(qrUri(), { v: 1, agents: agents("AAAA2345", "BBBB2345", "CCCC2345") })));
    await waitFor(() => expect(onHandOverFailed).toHaveBeenCalledTimes(1));
    expect(onHandOverFailed.mock.calls[0]?.[0]).toMatch(/^.+: Агент не ответил за 15 секунд/);
    expect(controller.paired.map((target) => target.ticket)).toEqual(["AAAA2345", "BBBB2345"]);
  });

  it.each([
    ["an offer sealed for another room", () => JSON.stringify(phoneOffer(qrUri(), { v: 1, agents: agents("AAAA2345") }, { aadRoom: "desk-other" })), "Не удалось принять предложение входа"],
    ["the relay closing the room", null, "Соединение с релеем прервано"],
  ])("shows %s as a relay error", async (_, offer, shown) => {
    renderDialog();
    const socket = FakeRelaySocket.latest();
    socket.open();
    if (offer) socket.receive(offer());
    else socket.onclose?.({});
    await waitFor(() => expect(alertText()).toBe(shown));
    expect(badge()?.textContent).toBe("Ошибка канала релея");
    expect(badge()?.className).toBe("zun-ps-badge tone-warn");
  });

  it("detaches and closes the socket of a replaced attempt", () => {
    renderDialog();
    const first = FakeRelaySocket.latest();
    first.open();
    fireEvent.click(screen.getAllByRole("button", { name: "Обновить QR" })[0] as HTMLElement);
    expect(first.closed).toBe(true);
    expect([first.onopen, first.onmessage, first.onerror, first.onclose]).toEqual([null, null, null, null]);
    expect(FakeRelaySocket.all).toHaveLength(2);
    expect(badge()?.textContent).toBe("Подключение к Relay RU...");
  });
});

describe("the name shown to the phone", () => {
  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "Mac · Zun Desktop"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "Windows · Zun Desktop"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "Linux · Zun Desktop"],
    ["Mozilla/5.0 (X11; FreeBSD amd64)", "Zun Desktop"],
  ])("for %s is %s, also when the given name is blank", (userAgent, name) => {
    vi.stubGlobal("navigator", { userAgent });
    renderDialog({ deviceName: "   " });
    expect(cardValue("Имя устройства")).toBe(name);
  });
});
