import type { WebSocketConstructor, WebSocketLike } from "./types";

/** Detaches every handler and closes the socket if it is still connecting or open. */
export function discardSocket(WS: WebSocketConstructor, ws: WebSocketLike): void {
  ws.onopen = ws.onmessage = ws.onerror = ws.onclose = null;
  try {
    if (ws.readyState === WS.CONNECTING || ws.readyState === WS.OPEN) ws.close();
  } catch {
    // the socket is forgotten either way
  }
}

/**
 * Whether a WebSocket to the address opens within the limit. Nothing is sent;
 * the socket is closed and its handlers detached either way.
 */
export function probeSocketOpens(WS: WebSocketConstructor, address: string, limitMs: number): Promise<boolean> {
  return new Promise((resolve) => {
    let ws: WebSocketLike;
    try {
      ws = new WS(address);
    } catch {
      resolve(false);
      return;
    }
    let done = false;
    const finish = (opened: boolean) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      discardSocket(WS, ws);
      resolve(opened);
    };
    const timer = setTimeout(() => finish(false), limitMs);
    ws.onopen = () => finish(true);
    ws.onerror = () => finish(false);
    ws.onclose = () => finish(false);
  });
}
