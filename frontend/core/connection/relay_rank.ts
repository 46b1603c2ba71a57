// Orders a connection's relays by the measured round trip to each relay plus
// the agent's own reported round trip behind it.
import { relayProbeUrl } from "./deps";
import { addressForLog, logInfo } from "./log";
import { discardSocket } from "./socket_probe";
import {
  DEFAULT_SERVER_RTT_MS,
  RELAY_PROBE_SAMPLES,
  RELAY_PROBE_TIMEOUT_MS,
  type RelayEntry,
  type WebSocketConstructor,
  type WebSocketLike,
} from "./types";

/**
 * Opens a probe socket to the relay, writes "0", and after each reply writes
 * the number of samples so far; ends with the smallest sample, or null when
 * none came before the limit, an error or a close.
 */
export function probeRelayRtt(WS: WebSocketConstructor, relayUrl: string): Promise<number | null> {
  return new Promise((resolve) => {
    let ws: WebSocketLike;
    try {
      ws = new WS(relayProbeUrl(relayUrl));
    } catch {
      resolve(null);
      return;
    }
    const samples: number[] = [];
    let sentAt = 0;
    let ended = false;
    const finish = () => {
      if (ended) return;
      ended = true;
      clearTimeout(timer);
      discardSocket(WS, ws);
      resolve(samples.length > 0 ? Math.min(...samples) : null);
    };
    const timer = setTimeout(finish, RELAY_PROBE_TIMEOUT_MS);
    const write = (text: string) => {
      try {
        sentAt = Date.now();
        ws.send(text);
      } catch {
        finish();
      }
    };
    ws.onopen = () => write("0");
    ws.onmessage = () => {
      samples.push(Date.now() - sentAt);
      if (samples.length >= RELAY_PROBE_SAMPLES) finish();
      else write(String(samples.length));
    };
    ws.onerror = finish;
    ws.onclose = finish;
  });
}

/** Probes every relay at once and orders the answering ones by total round trip. */
export async function rankRelays(WS: WebSocketConstructor, relays: readonly RelayEntry[]): Promise<RelayEntry[]> {
  const probes = await Promise.all(relays.map((relay) => probeRelayRtt(WS, relay.url)));
  const scored: { relay: RelayEntry; total: number; index: number }[] = [];
  relays.forEach((relay, index) => {
    const phoneRtt = probes[index];
    if (phoneRtt === null || phoneRtt === undefined) return;
    const server = typeof relay.server_rtt_ms === "number" ? relay.server_rtt_ms : DEFAULT_SERVER_RTT_MS;
    const total = phoneRtt + server;
    logInfo("relay probe", addressForLog(relay.url), JSON.stringify({ phoneRtt, server, total }));
    scored.push({ relay, total, index });
  });
  scored.sort((a, b) => a.total - b.total || a.index - b.index);
  return scored.map((entry) => entry.relay);
}
