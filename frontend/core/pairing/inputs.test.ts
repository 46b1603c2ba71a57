import { describe, expect, it } from "vitest";
import { thrownMessage } from "./thrownMessage.testSupport";
import { RELAY_CHOICES } from "../catalogues";
import { base64UrlEncode } from "../crypto/base64url";
import {
  DEFAULT_RELAY_URLS,
  checkWebSocketUrl,
  normalizePairingTarget,
  pairingBase64UrlDecode,
  parseDesktopPairingInput,
  parseTransferCode,
  resolveLocalhostPairing,
  type LocalTicketIssue,
} from "./inputs";

const SPK = base64UrlEncode(new Uint8Array(32).fill(7));
const RU = DEFAULT_RELAY_URLS[0];


describe("transfer codes", () => {
  it.each([
    ["abcd efgh", "ABCDEFGH"],
    ["ABCD-EFGH", "ABCDEFGH"],
    ["abcd-efgh", "ABCDEFGH"],
    ["  ABCD EFGH\t", "ABCDEFGH"],
    ["2345-6789", "23456789"],
    ["a-b-c-d-e-f-g-h", "ABCDEFGH"],
  ])("%j pairs on the first default relay as %s", (code, ticket) => {
    expect(parseDesktopPairingInput(code)).toEqual({
      ticket,
      server: RU,
      relay: RU,
      relayUrls: [...DEFAULT_RELAY_URLS],
      room: `pair-${ticket}`,
    });
  });

  it.each(["ABCD-EFGO", "ABCD-EFGI", "ABCD-EFGL", "ABCD-EFG0", "ABCD-EFG1", "ABCDEFG", "ABCDEFGHJ", "", "АБВГ-ДЕЖЗ"])(
    "%j fails with the ticket message",
    (code) => {
      expect(thrownMessage(() => parseDesktopPairingInput(code))).toBe("Билет должен содержать 8 допустимых символов");
    },
  );

  it("checks custom relays in order and refuses an empty list", () => {
    expect(parseDesktopPairingInput("ABCDEFGH", { defaultRelayUrls: ["wss://my.relay/ws"] }).server).toBe("wss://my.relay/ws");
    expect(thrownMessage(() => parseTransferCode("ABCDEFGH", []))).toBe("Не указан адрес сервера");
    expect(thrownMessage(() => parseTransferCode("ABCDEFGH", ["wss://ok/ws", "https://no/ws"]))).toBe("Недопустимый адрес WebSocket");
    expect(thrownMessage(() => parseTransferCode("ABCDEFGH", ["wss://"]))).toBe("Недопустимый адрес WebSocket");
    expect(thrownMessage(() => parseTransferCode("ABCDEFGH", [""]))).toBe("Недопустимый адрес WebSocket");
  });

  it("takes a plain ws relay only on the local network", () => {
    expect(parseTransferCode("ABCDEFGH", ["ws://192.168.1.5:8000/ws"]).server).toBe("ws://192.168.1.5:8000/ws");
    expect(thrownMessage(() => parseTransferCode("ABCDEFGH", ["ws://relay.example.org/ws"]))).toBe("Недопустимый адрес WebSocket");
  });

  it("defaults to the catalogue's relays, RU first", () => {
    expect(DEFAULT_RELAY_URLS).toEqual(RELAY_CHOICES.map((choice) => choice.url));
    expect(RELAY_CHOICES[0]?.id).toBe("ru");
    for (const url of DEFAULT_RELAY_URLS) expect(url).toMatch(/^wss:\/\/[^/]*relay[^/]*\/ws$/);
  });
});

describe("checkWebSocketUrl", () => {
  it.each([
    [42, "Не указан адрес сервера"],
    [null, "Не указан адрес сервера"],
    ["", "Недопустимый адрес WebSocket"],
    ["wss://", "Недопустимый адрес WebSocket"],
    ["http://host/ws", "Недопустимый адрес WebSocket"],
    ["wss://user@host/ws", "Недопустимый адрес WebSocket"],
    ["wss://:secret@host/ws", "Недопустимый адрес WebSocket"],
    ["wss://host/ws#frag", "Недопустимый адрес WebSocket"],
    ["not a url", "Недопустимый адрес WebSocket"],
  ])("refuses %j", (value, message) => {
    expect(thrownMessage(() => checkWebSocketUrl(value))).toBe(message);
  });

  it("returns the text unchanged", () => {
    expect(checkWebSocketUrl("WSS://Host:443/ws#")).toBe("WSS://Host:443/ws#");
  });
});

describe("links and tickets", () => {
  it.each([
    [
      "server and ticket only: direct",
      "zun://connect?server=wss%3A%2F%2Fagent.example%2Fws&ticket=abcdefgh",
      { ticket: "ABCDEFGH", server: "wss://agent.example/ws", directUrl: "wss://agent.example/ws", relayUrls: [] },
    ],
    [
      "relay and ticket only: through the relay",
      "zun://pair?relay=wss://r.example/ws&ticket=ABCDEFGH",
      { ticket: "ABCDEFGH", server: "wss://r.example/ws", relay: "wss://r.example/ws", room: "pair-ABCDEFGH", relayUrls: ["wss://r.example/ws"] },
    ],
    [
      "relay and server: pairs through server",
      "zun://connect?relay=wss://r.example/ws&server=wss://s.example/ws&ticket=ABCDEFGH&agentName=%D0%90+1",
      {
        ticket: "ABCDEFGH",
        server: "wss://s.example/ws",
        relay: "wss://r.example/ws",
        room: "pair-ABCDEFGH",
        relayUrls: ["wss://r.example/ws"],
        agentName: "А 1",
      },
    ],
    [
      "room and server: the server is the relay",
      `zun://connect?room=pair-ABCDEFGH&server=wss://s.example/ws&ticket=ABCDEFGH&spk=${SPK}`,
      {
        ticket: "ABCDEFGH",
        server: "wss://s.example/ws",
        relay: "wss://s.example/ws",
        room: "pair-ABCDEFGH",
        relayUrls: ["wss://s.example/ws"],
        spk: SPK,
      },
    ],
    [
      "a link inside prose, the first of two",
      "Привет! вот ссылка: zun://connect?server=wss://a.example/ws&ticket=ABCDEFGH и ещё zun://connect?server=wss://b.example/ws&ticket=JKMNPQRS",
      { ticket: "ABCDEFGH", server: "wss://a.example/ws", directUrl: "wss://a.example/ws", relayUrls: [] },
    ],
    [
      "the web connect link",
      "https://updates.brivalo.com/connect?directUrl=wss://a.example/ws&ticket=ABCDEFGH&extra=1",
      { ticket: "ABCDEFGH", server: "wss://a.example/ws", directUrl: "wss://a.example/ws", relayUrls: [] },
    ],
    [
      "a JSON ticket",
      JSON.stringify({ ticket: "abcd-efgh", server: "wss://a.example/ws", agentName: 5, other: true }),
      { ticket: "ABCDEFGH", server: "wss://a.example/ws", directUrl: "wss://a.example/ws", relayUrls: [] },
    ],
    [
      "a JSON link overriding a conflicting ticket",
      JSON.stringify({ ticket: "JKMNPQRS", server: "nonsense", link: "zun://pair?server=wss://a.example/ws&ticket=ABCDEFGH" }),
      { ticket: "ABCDEFGH", server: "wss://a.example/ws", directUrl: "wss://a.example/ws", relayUrls: [] },
    ],
  ])("%s", (_, input, expected) => {
    expect(parseDesktopPairingInput(input)).toEqual(expected);
  });

  it.each([
    ["a ticket given twice, even equal", "zun://connect?ticket=ABCDEFGH&server=wss://a/ws&ticket=ABCDEFGH", "Повтор параметра ссылки"],
    ["a foreign room", "zun://connect?server=wss://a/ws&ticket=ABCDEFGH&room=pair-JKMNPQRS", "Комната не соответствует билету"],
    ["a room without pair-", "zun://connect?server=wss://a/ws&ticket=ABCDEFGH&room=ABCDEFGH", "Комната не соответствует билету"],
    ["no address", "zun://connect?ticket=ABCDEFGH", "Не указан адрес сервера"],
    ["an empty server", "zun://connect?ticket=ABCDEFGH&server=&relay=wss://r/ws", "Недопустимый адрес WebSocket"],
    ["a bad ticket before a bad server", "zun://connect?ticket=ABC&server=http://x", "Билет должен содержать 8 допустимых символов"],
    ["broken JSON", "{ticket: ABCDEFGH}", "Некорректный JSON билета"],
    ["a null spk", JSON.stringify({ ticket: "ABCDEFGH", server: "wss://a/ws", spk: null }), "Некорректные данные base64url"],
    ["an spk of 44 characters", JSON.stringify({ ticket: "ABCDEFGH", server: "wss://a/ws", spk: `${SPK}A` }), "Некорректная длина или кодировка"],
    ["a padded spk", `zun://connect?ticket=ABCDEFGH&server=wss://a/ws&spk=${SPK}=`, "Некорректные данные base64url"],
    ["plain ws to a public host without spk", "zun://connect?ticket=ABCDEFGH&server=ws://203.0.113.9:8790", "Недопустимый адрес WebSocket"],
    ["plain ws public relay without spk", "zun://connect?ticket=ABCDEFGH&relay=ws://relay.example.org/ws", "Недопустимый адрес WebSocket"],
  ])("refuses %s", (_, input, message) => {
    expect(thrownMessage(() => parseDesktopPairingInput(input))).toBe(message);
  });

  it("takes plain ws on the local network, or anywhere when the agent's key is given", () => {
    expect(parseDesktopPairingInput("zun://connect?ticket=ABCDEFGH&server=ws://10.0.0.7:8790").server).toBe("ws://10.0.0.7:8790");
    expect(parseDesktopPairingInput("zun://connect?ticket=ABCDEFGH&server=ws://box.local:8790").server).toBe("ws://box.local:8790");
    expect(parseDesktopPairingInput(`zun://connect?ticket=ABCDEFGH&server=ws://203.0.113.9:8790&spk=${SPK}`).spk).toBe(SPK);
  });

  it("ignores members it does not know and leaves absent ones out", () => {
    const target = normalizePairingTarget({ ticket: "ABCDEFGH", directUrl: "wss://d/ws", relay: null, room: "", note: 1 });
    expect(target).toEqual({ ticket: "ABCDEFGH", server: "wss://d/ws", directUrl: "wss://d/ws", relayUrls: [] });
    expect(Object.keys(target)).not.toContain("spk");
  });
});

describe("pairingBase64UrlDecode", () => {
  it.each([
    ["", undefined, "Некорректные данные base64url"],
    ["A", undefined, "Некорректные данные base64url"],
    ["A+B/", undefined, "Некорректные данные base64url"],
    ["A".repeat(131_076), undefined, "Некорректные данные base64url"],
    ["AB", undefined, "Некорректная длина или кодировка"],
    ["AAAA", 2, "Некорректная длина или кодировка"],
  ])("refuses %j", (text, count, message) => {
    expect(thrownMessage(() => pairingBase64UrlDecode(text, count))).toBe(message);
  });

  it("decodes up to the size limit", () => {
    expect(pairingBase64UrlDecode("A".repeat(131_072))).toHaveLength(98_304);
  });
});

describe("resolveLocalhostPairing", () => {
  const issueWith = (result: LocalTicketIssue) => {
    const calls: unknown[] = [];
    const issue = async (options: { directOnly: boolean }) => {
      calls.push(options);
      return result;
    };
    return { issue, calls };
  };

  it("goes to the loopback address whatever server the link names", async () => {
    const { issue, calls } = issueWith({
      ticket: "abcd-efgh",
      link: `zun://connect?ticket=ABCDEFGH&relay=ws://relay.example.org/ws&room=pair-ABCDEFGH&spk=${SPK}`,
    });
    await expect(resolveLocalhostPairing({ portReachable: true }, issue)).resolves.toEqual({
      ticket: "ABCDEFGH",
      server: "ws://127.0.0.1:8790",
      directUrl: "ws://127.0.0.1:8790",
      relayUrls: [],
      spk: SPK,
    });
    expect(calls).toEqual([{ directOnly: true }]);
  });

  it("takes the answer's key and a public plain ws server, since only the loopback is opened", async () => {
    const { issue } = issueWith({ ticket: "ABCDEFGH", server: "ws://203.0.113.9:8790", spk: SPK } as LocalTicketIssue);
    await expect(resolveLocalhostPairing({ reachable: true }, issue)).resolves.toEqual({
      ticket: "ABCDEFGH",
      server: "ws://127.0.0.1:8790",
      directUrl: "ws://127.0.0.1:8790",
      relayUrls: [],
      spk: SPK,
    });
    const bare = issueWith({ ticket: "ABCDEFGH", link: "zun://connect?ticket=ABCDEFGH&server=ws://203.0.113.9:8790" });
    await expect(resolveLocalhostPairing({ reachable: true }, bare.issue)).resolves.toMatchObject({
      server: "ws://127.0.0.1:8790",
    });
  });

  it("uses the loopback server when the answer names none", async () => {
    const { issue } = issueWith({ ticket: "ABCDEFGH" });
    await expect(resolveLocalhostPairing({ port_reachable: 1 }, issue)).resolves.toEqual({
      ticket: "ABCDEFGH",
      server: "ws://127.0.0.1:8790",
      directUrl: "ws://127.0.0.1:8790",
      relayUrls: [],
    });
  });

  it.each([
    [{}, "Локальный Hermes недоступен"],
    [{ reachable: false, portReachable: true }, "Локальный Hermes недоступен"],
    [{ reachable: null, portReachable: 0 }, "Локальный Hermes недоступен"],
    [{ reachable: "" }, "Локальный Hermes недоступен"],
  ])("refuses probe %j", async (probe, message) => {
    const { issue, calls } = issueWith({ ticket: "ABCDEFGH" });
    await expect(resolveLocalhostPairing(probe, issue)).rejects.toThrow(message);
    expect(calls).toEqual([]);
  });

  it.each([
    [{ ticket: "JKMNPQRS", link: "zun://connect?ticket=ABCDEFGH&server=wss://a/ws" }, "Несовпадение локального билета"],
    [{ ticket: "bad", link: "zun://connect?ticket=ABCDEFGH&server=wss://a/ws" }, "Билет должен содержать 8 допустимых символов"],
  ])("refuses answer %j", async (answer, message) => {
    const { issue } = issueWith(answer);
    await expect(resolveLocalhostPairing({ reachable: true }, issue)).rejects.toThrow(message);
  });
});
