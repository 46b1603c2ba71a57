// The desktop QR login against the agent double's relay and phone: an implementation of the
// phone's side that shares no code with the client core.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { WebSocket } from "ws";
import { startAgentDouble, type AgentDouble } from "../../../tools/agent-double/client.js";
import { TICKET_ALPHABET } from "./inputs";
import { DesktopQrLoginClient, generateQrLoginSession, type QrLoginSocket } from "./qrLogin";

const openWs = (url: string) => new WebSocket(url) as unknown as QrLoginSocket;
const agents = (count: number) =>
  Array.from({ length: count }, (_, i) => ({
    ticket: `QRMG${TICKET_ALPHABET[Math.floor(i / 31) % 31]}${TICKET_ALPHABET[i % 31]}AA`,
    relay: "wss://relay.zun.example/ws",
    spk: "B".repeat(42) + "A",
    agentName: `Агент ${i + 1}`,
  }));

// Generous limits: these cases share the machine with whole builds and other doubles.
describe("desktop QR login with the phone of the agent double", { timeout: 20_000 }, () => {
  let double: AgentDouble;
  beforeAll(async () => {
    double = await startAgentDouble({ relays: 1, lifetimeMs: 120_000 });
  });
  afterAll(async () => {
    await double?.stop();
  });

  const session = () => generateQrLoginSession({ relayUrls: [double.info.relays[0] as string] });

  it.each([1, 64])("accepts %d agents and the phone reads exactly one acknowledgement", async (count) => {
    const login = session();
    await double.phoneOffer(login.uri, agents(count));
    const targets = await DesktopQrLoginClient(login, openWs);
    expect(targets).toHaveLength(count);
    expect(targets[count - 1]).toEqual({
      ticket: agents(count)[count - 1]?.ticket,
      server: "wss://relay.zun.example/ws",
      relay: "wss://relay.zun.example/ws",
      room: `pair-${agents(count)[count - 1]?.ticket}`,
      relayUrls: ["wss://relay.zun.example/ws"],
      spk: "B".repeat(42) + "A",
      agentName: `Агент ${count}`,
    });
    await double.waitFor({ t: "qr_login_ack", dir: "in", conn: `room:${login.room}` });
    const phone = await double.phone(login.room);
    expect(phone.acks.map((ack) => ack.text)).toEqual([`{"t":"qr_login_ack","status":"ok","accepted":${count}}`]);
  });

  it.each([
    ["another room as additional data", { tamper: "aad" as const }],
    ["another HKDF label", { tamper: "label" as const }],
    ["65 agents", {}, 65],
    ["no agents", {}, 0],
  ])("refuses an offer sealed with %s and sends nothing back", async (_, options, count = 2) => {
    const login = session();
    await double.phoneOffer(login.uri, agents(count), options);
    await expect(DesktopQrLoginClient(login, openWs)).rejects.toThrow("Не удалось принять предложение входа");
    expect((await double.phone(login.room)).acks).toEqual([]);
  });

  it("refuses an offer whose v is text", async () => {
    const login = session();
    const text = JSON.stringify({ t: "qr_login_offer", v: "1", phone_pk: "x", n: "x", c: "x" });
    await double.phoneOffer(login.uri, agents(1), { text });
    await expect(DesktopQrLoginClient(login, openWs)).rejects.toThrow("Не удалось принять предложение входа");
  });

  it("fails when the relay is down", async () => {
    await double.relay(0, { down: true });
    try {
      await expect(DesktopQrLoginClient(session(), openWs)).rejects.toThrow("Соединение с релеем прервано");
    } finally {
      await double.relay(0, { down: false });
    }
  });
});
