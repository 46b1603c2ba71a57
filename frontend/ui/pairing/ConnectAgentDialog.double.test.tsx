// @vitest-environment happy-dom
// @vitest-environment-options {"settings": {"fetch": {"disableSameOriginPolicy": true}}}
// The dialog on a real controller, pairing with the agent double: by transfer code over a relay,
// and by the desktop QR login, where the double's phone reads the code off the screen.
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { startAgentDouble, type AgentDouble } from "../../../tools/agent-double/client.js";
import { ZunSocket } from "../../core/connection";
import { nodeWebSocket } from "../../core/connection/testing/node_websocket";
import { createMemoryPlatformPorts } from "../../core/index";
import type { QrLoginSocket } from "../../core/pairing/qrLogin";
import { decodeQrSvg } from "../components/qrSvgDecode.testSupport";
import { DesktopController } from "../desktopController";
import { ConnectAgentDialog } from "./ConnectAgentDialog";
import { LOCAL_HERMES_NOT_FOUND } from "./localHermes";

const WS = nodeWebSocket();
let double: AgentDouble;
let controller: DesktopController;

beforeAll(async () => {
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  double = await startAgentDouble({ relays: 1, lifetimeMs: 120_000 });
  controller = new DesktopController({
    ports: createMemoryPlatformPorts(),
    createSocket: (store) => new ZunSocket({ store, WebSocket: WS }),
  });
  await controller.boot();
}, 30_000);

afterEach(async () => {
  cleanup();
  for (const agent of controller.getSnapshot().agents) await controller.removeAgent(agent.id).catch(() => undefined);
});

afterAll(async () => {
  await double?.stop().catch(() => undefined);
  vi.restoreAllMocks();
});

/** The main window's binding: pair through the controller, then close the dialog. */
function renderBoundDialog(initialMode: "qr" | "code") {
  const onClose = vi.fn();
  function MainWindow() {
    const [open, setOpen] = useState(true);
    const close = () => {
      onClose();
      setOpen(false);
    };
    if (!open) return null;
    return (
      <ConnectAgentDialog
        initialMode={initialMode}
        onClose={close}
        onPairedTarget={async (target) => {
          await controller.pairTarget(target);
          close();
        }}
        // The production relays are out of reach here: the same room on the double's relay.
        openQrSocket={(url) => new WS(`${double.info.relays[0]}${new URL(url).search}`) as unknown as QrLoginSocket}
        detectLocalHermesFn={async () => LOCAL_HERMES_NOT_FOUND}
      />
    );
  }
  render(<MainWindow />);
  return onClose;
}

describe("the connect dialog with the agent double", () => {
  it("pairs an agent by its transfer code through a relay of one's own", async () => {
    const ticket = await double.pairing({ version: 1 });
    const onClose = renderBoundDialog("code");
    fireEvent.click(screen.getByRole("button", { name: "Свой URL" }));
    fireEvent.input(screen.getByLabelText("Адрес WebSocket-релея"), { target: { value: double.info.relays[0] } });
    fireEvent.input(screen.getByLabelText("Код переноса (XXXX-XXXX)"), { target: { value: ticket.code.toLowerCase() } });
    fireEvent.click(screen.getByRole("button", { name: "Подключиться" }));
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1), { timeout: 15_000 });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(controller.getSnapshot().agents).toEqual([expect.objectContaining({ online: true })]);
    expect((await double.log({ t: "pair", dir: "in" })).map((entry) => entry.conn)).not.toEqual([]);
  }, 30_000);

  it("pairs every agent the phone hands over by QR, one after another, after the dialog has closed", async () => {
    const tickets = [await double.pairing({ version: 2 }), await double.pairing({ version: 2 })];
    const onClose = renderBoundDialog("qr");
    await screen.findByText(/^Ожидание сканирования/, undefined, { timeout: 10_000 });
    const uri = decodeQrSvg(screen.getByRole("img", { name: "QR-код для входа на компьютер" })) ?? "";
    const room = new URL(uri).searchParams.get("room") ?? "";
    await double.phoneOffer(
      uri,
      tickets.map((ticket, i) => ({ ticket: ticket.code, server: ticket.relayServer, spk: ticket.spk, agentName: `Агент ${i + 1}` })),
    );
    await waitFor(() => expect(controller.getSnapshot().agents).toHaveLength(2), { timeout: 20_000 });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(controller.getSnapshot().agents.every((agent) => agent.online)).toBe(true);
    expect((await double.phone(room)).acks.map((ack) => ack.text)).toEqual(['{"t":"qr_login_ack","status":"ok","accepted":2}']);
  }, 40_000);
});
