import type { WebSocketConstructor, WebSocketLike } from "./types";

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
      ws.onopen = ws.onmessage = ws.onerror = ws.onclose = null;
      try {
        if (ws.readyState === WS.CONNECTING || ws.readyState === WS.OPEN) ws.close();
      } catch {
        // closed either way
      }
      resolve(opened);
    };
    const timer = setTimeout(() => finish(false), limitMs);
    ws.onopen = () => finish(true);
    ws.onerror = () => finish(false);
    ws.onclose = () => finish(false);
  });
}
