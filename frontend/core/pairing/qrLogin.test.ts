import { afterEach, describe, expect, it, vi } from "vitest";
import { thrownMessage } from "./thrownMessage.testSupport";
import { WebSocket } from "ws";
import { base64UrlDecode } from "../crypto/base64url";
import { x25519PublicKey } from "../crypto/primitives";
import { RELAY_SE_URL } from "../serviceEndpoints";
import { TICKET_ALPHABET } from "./inputs";
import {
  DesktopQrLoginClient,
  checkQrLoginSession,
  decryptQrLoginPayload,
  generateQrLoginSession,
  parseQrLoginAgents,
  type QrLoginSocket,
} from "./qrLogin";
import { phoneJoins, phoneOffer, readDeskLogin, startFakeRelay, type FakeRelay } from "./qrLoginPhone.testSupport";

const ticketFor = (i: number) =>
  `AGNT${[3, 2, 1, 0].map((power) => TICKET_ALPHABET[Math.floor(i / 31 ** power) % 31]).join("")}`;
const agents = (count: number) =>
  Array.from({ length: count }, (_, i) => ({ ticket: ticketFor(i), server: `wss://agent${i}.example/ws`, agentName: `Агент ${i}` }));
const targets = (count: number) =>
  agents(count).map(({ ticket, server, agentName }) => ({ ticket, server, directUrl: server, relayUrls: [], agentName }));


afterEach(() => {
  vi.useRealTimers();
});

describe("generateQrLoginSession", () => {
  it("makes a one-time key pair, a 32-character room and the desk-login link", () => {
    const session = generateQrLoginSession({ relayUrls: [RELAY_SE_URL], deviceName: "Zun ПК", platform: "desktop" });
    expect(session.token).toHaveLength(27);
    expect(session.room).toBe(`desk-${session.token}`);
    expect(session.room).toHaveLength(32);
    expect(() => checkQrLoginSession(session)).not.toThrow();
    expect(x25519PublicKey(base64UrlDecode(session.ephemeralPrivateKey, 32))).toEqual(base64UrlDecode(session.ephemeralPublicKey, 32));
    expect(session.platform).toBe("desktop");
    const url = new URL(session.uri);
    expect(session.uri.startsWith("zun://desk-login?")).toBe(true);
    expect([...url.searchParams.keys()]).toEqual(["v", "room", "pk", "relay", "exp", "name"]);
    expect(readDeskLogin(session.uri)).toEqual({
      room: session.room,
      pk: session.ephemeralPublicKey,
      relay: RELAY_SE_URL,
      exp: session.exp,
      name: "Zun ПК",
    });
    expect(session.uri).toContain("&name=Zun+%D0%9F%D0%9A");
    expect(session.uri).not.toContain("desktop");
    expect(generateQrLoginSession().deviceName).toBe("ПК");
  });

  it.each([
    [{ ttlMs: 0 }, "Срок действия QR истёк"],
    [{ ttlMs: 1.5 }, "Срок действия QR истёк"],
    [{ relayUrls: [] }, "Не указан адрес сервера"],
    [{ relayUrls: ["wss://ok.example/ws", "https://no.example"] }, "Недопустимый адрес WebSocket"],
  ])("refuses %j", (options, message) => {
    expect(thrownMessage(() => generateQrLoginSession(options))).toBe(message);
  });

  it.each([
    [{ room: "desk-short", exp: Date.now() + 1000 }, "Некорректная комната QR"],
    [{ room: `desk-${"a".repeat(33)}`, exp: Date.now() + 1000 }, "Некорректная комната QR"],
    [{ room: `desk-${"a".repeat(21)}+`, exp: Date.now() + 1000 }, "Некорректная комната QR"],
    [{ room: `pair-${"a".repeat(22)}`, exp: Date.now() + 1000 }, "Некорректная комната QR"],
    [{ room: `desk-${"a".repeat(22)}`, exp: Date.now() - 1 }, "Срок действия QR истёк"],
    [{ room: `desk-${"a".repeat(22)}`, exp: 2 ** 53 }, "Срок действия QR истёк"],
  ])("checkQrLoginSession refuses %j", (session, message) => {
    expect(thrownMessage(() => checkQrLoginSession(session))).toBe(message);
  });
});

describe("decryptQrLoginPayload", () => {
  it("opens the phone's offer of 1 or 64 agents into pairing targets", () => {
    for (const count of [1, 64]) {
      const session = generateQrLoginSession();
      expect(decryptQrLoginPayload(session, phoneOffer(session.uri, { v: 1, agents: agents(count) }))).toEqual({
        v: 1,
        agents: targets(count),
      });
    }
  });

  it.each([
    ["v as text", { v: 1, agents: agents(1) }, { v: "1" }, "Неизвестный кадр входа"],
    ["no agents", { v: 1, agents: [] }, {}, "Не удалось проверить предложение входа"],
    ["65 agents", { v: 1, agents: agents(65) }, {}, "Не удалось проверить предложение входа"],
    ["a payload of v 2", { v: 2, agents: agents(1) }, {}, "Не удалось проверить предложение входа"],
    ["a bad ticket", { v: 1, agents: [{ ticket: "O0O0O0O0", server: "wss://a/ws" }] }, {}, "Не удалось проверить предложение входа"],
    ["another room as additional data", { v: 1, agents: agents(1) }, { aadRoom: "desk-other" }, "Не удалось проверить предложение входа"],
    ["another HKDF label", { v: 1, agents: agents(1) }, { label: "zun-qr-login-v2|" }, "Не удалось проверить предложение входа"],
  ])("refuses an offer with %s", (_, payload, options, message) => {
    const session = generateQrLoginSession();
    expect(thrownMessage(() => decryptQrLoginPayload(session, phoneOffer(session.uri, payload, options)))).toBe(message);
  });

  it("refuses a tampered offer, a foreign frame and an expired session", () => {
    const session = generateQrLoginSession();
    const offer = phoneOffer(session.uri, { v: 1, agents: agents(1) });
    const body = Buffer.from(offer.c as string, "base64url");
    body[0] = (body[0] ?? 0) ^ 1;
    expect(thrownMessage(() => decryptQrLoginPayload(session, { ...offer, c: body.toString("base64url") }))).toBe(
      "Не удалось проверить предложение входа",
    );
    expect(thrownMessage(() => decryptQrLoginPayload(session, { ...offer, n: "AAAA" }))).toBe("Не удалось проверить предложение входа");
    expect(thrownMessage(() => decryptQrLoginPayload(session, { ...offer, t: "notice" }))).toBe("Неизвестный кадр входа");
    expect(thrownMessage(() => decryptQrLoginPayload(session, null))).toBe("Неизвестный кадр входа");
    expect(thrownMessage(() => decryptQrLoginPayload({ ...session, exp: Date.now() - 1 }, offer))).toBe("Срок действия QR истёк");
  });

  it("parseQrLoginAgents names a bad list, and a bad entry by its own message", () => {
    for (const bad of [null, [], { v: "1", agents: agents(1) }, { v: 1, agents: [] }, { v: 1, agents: agents(65) }, { v: 1 }]) {
      expect(thrownMessage(() => parseQrLoginAgents(bad))).toBe("Некорректный список агентов");
    }
    expect(thrownMessage(() => parseQrLoginAgents({ v: 1, agents: [{ ticket: "ABCDEFGH" }] }))).toBe("Не указан адрес сервера");
  });
});

describe("DesktopQrLoginClient over a relay", () => {
  let relay: FakeRelay | undefined;
  afterEach(async () => {
    await relay?.close();
    relay = undefined;
  });
  const openWs = (url: string) => new WebSocket(url) as unknown as QrLoginSocket;

  it("takes the phone's offer, acknowledges it once and leaves the room", async () => {
    relay = await startFakeRelay();
    const session = generateQrLoginSession({ relayUrls: [`${relay.url}?role=probe&room=stale`] });
    const run = DesktopQrLoginClient(session, openWs);
    const phone = phoneJoins(relay, session.room, JSON.stringify(phoneOffer(session.uri, { v: 1, agents: agents(3) })));
    await expect(run).resolves.toEqual(targets(3));
    expect(await phone).toEqual(['{"t":"qr_login_ack","status":"ok","accepted":3}']);
    const desktopQuery = relay.joins[0];
    expect(desktopQuery?.getAll("role")).toEqual(["frontend"]);
    expect(desktopQuery?.getAll("room")).toEqual([session.room]);
  });

  it("ends with the first message even when it is not the offer", async () => {
    relay = await startFakeRelay();
    const session = generateQrLoginSession({ relayUrls: [relay.url] });
    const run = DesktopQrLoginClient(session, openWs);
    const phone = phoneJoins(relay, session.room, JSON.stringify({ t: "relay_notice", text: "peer joined" }));
    await expect(run).rejects.toThrow("Не удалось принять предложение входа");
    expect(await phone).toEqual([]);
  });

  it("refuses a binary first message", async () => {
    relay = await startFakeRelay();
    const session = generateQrLoginSession({ relayUrls: [relay.url] });
    const run = DesktopQrLoginClient(session, openWs);
    void phoneJoins(relay, session.room, Buffer.from("{}"));
    await expect(run).rejects.toThrow("Некорректный кадр входа");
  });

  it("fails when the relay goes away before an offer", async () => {
    relay = await startFakeRelay();
    const session = generateQrLoginSession({ relayUrls: [relay.url] });
    const run = DesktopQrLoginClient(session, openWs);
    await relay.desktopJoined;
    await relay.close();
    relay = undefined;
    await expect(run).rejects.toThrow("Соединение с релеем прервано");
  });
});

class FakeSocket implements QrLoginSocket {
  onopen: QrLoginSocket["onopen"] = null;
  onmessage: QrLoginSocket["onmessage"] = null;
  onerror: QrLoginSocket["onerror"] = null;
  onclose: QrLoginSocket["onclose"] = null;
  readonly sent: string[] = [];
  closed = false;
  constructor(readonly url: string) {}
  send(data: string) {
    this.sent.push(data);
  }
  close() {
    this.closed = true;
  }
  get detached() {
    return this.onmessage === null && this.onerror === null && this.onclose === null;
  }
}

describe("DesktopQrLoginClient outcomes", () => {
  const start = (ttlMs = 120_000) => {
    const session = generateQrLoginSession({ ttlMs, relayUrls: ["wss://relay.example/ws"] });
    const sockets: FakeSocket[] = [];
    const run = DesktopQrLoginClient(session, (url) => {
      const socket = new FakeSocket(url);
      sockets.push(socket);
      return socket;
    });
    return { session, run, socket: () => sockets[0] as FakeSocket, sockets };
  };

  it("expires with the session and releases the socket", async () => {
    vi.useFakeTimers();
    const { run, socket } = start(60_000);
    const settled = expect(run).rejects.toThrow("Срок действия QR истёк");
    vi.advanceTimersByTime(60_000);
    await settled;
    expect(socket().closed && socket().detached).toBe(true);
    expect(socket().sent).toEqual([]);
  });

  it("takes an offer that arrives after the expiry as expired", async () => {
    vi.useFakeTimers();
    const { session, run, socket } = start(60_000);
    const offer = JSON.stringify(phoneOffer(session.uri, { v: 1, agents: agents(1) }));
    vi.setSystemTime(Date.now() + 60_001);
    socket().onmessage?.({ data: offer });
    await expect(run).rejects.toThrow("Срок действия QR истёк");
    expect(socket().sent).toEqual([]);
  });

  it.each([
    ["an oversized message", "x".repeat(140_001), "Некорректный кадр входа"],
    ["bad JSON", "{", "Не удалось принять предложение входа"],
  ])("refuses %s", async (_, data, message) => {
    const { run, socket } = start();
    socket().onmessage?.({ data });
    await expect(run).rejects.toThrow(message);
    expect(socket().closed && socket().detached).toBe(true);
  });

  it("fails when acknowledging fails", async () => {
    const { session, run, socket } = start();
    socket().send = () => {
      throw new Error("socket is not open");
    };
    socket().onmessage?.({ data: JSON.stringify(phoneOffer(session.uri, { v: 1, agents: agents(1) })) });
    await expect(run).rejects.toThrow("Не удалось принять предложение входа");
  });

  it("runs a session only once, also after a failure", async () => {
    const { session, run, socket, sockets } = start();
    socket().onerror?.({});
    await expect(run).rejects.toThrow("Соединение с релеем прервано");
    await expect(DesktopQrLoginClient(session, () => new FakeSocket(""))).rejects.toThrow("Сессия QR уже использована");
    expect(sockets).toHaveLength(1);
  });

  it("fails when the socket cannot be opened", async () => {
    const session = generateQrLoginSession({ relayUrls: ["wss://relay.example/ws"] });
    await expect(
      DesktopQrLoginClient(session, () => {
        throw new SyntaxError("bad url");
      }),
    ).rejects.toThrow("Соединение с релеем прервано");
  });

  it("refuses a session whose relay is invalid before opening anything", async () => {
    const session = { ...generateQrLoginSession(), relayUrls: ["https://relay.example/ws"] };
    const opener = vi.fn();
    await expect(DesktopQrLoginClient(session, opener)).rejects.toThrow("Недопустимый адрес WebSocket");
    expect(opener).not.toHaveBeenCalled();
  });
});
