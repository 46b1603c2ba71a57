// The `ws` client as the connection's socket constructor, for tests in Node
// against the agent double over real WebSockets.
import WebSocket, { type ClientOptions } from "ws";
import type { WebSocketConstructor } from "../types";

/** `tap` hears the text of every message any socket of this constructor receives. */
export function nodeWebSocket(options: ClientOptions = {}, tap?: (text: string) => void): WebSocketConstructor {
  class NodeWebSocket extends WebSocket {
    constructor(url: string) {
      super(url, options);
      // A socket closed while connecting reports an error event; the
      // connection has detached its handlers by then.
      this.on("error", () => undefined);
      if (tap) this.on("message", (data) => tap(String(data)));
    }
  }
  return NodeWebSocket as unknown as WebSocketConstructor;
}
