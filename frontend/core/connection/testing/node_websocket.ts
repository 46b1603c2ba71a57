// The `ws` client as the connection's socket constructor, for tests in Node
// against the agent double over real WebSockets.
import WebSocket, { type ClientOptions } from "ws";
import type { WebSocketConstructor } from "../types";

export function nodeWebSocket(options: ClientOptions = {}): WebSocketConstructor {
  class NodeWebSocket extends WebSocket {
    constructor(url: string) {
      super(url, options);
      // A socket closed while connecting reports an error event; the
      // connection has detached its handlers by then.
      this.on("error", () => undefined);
    }
  }
  return NodeWebSocket as unknown as WebSocketConstructor;
}
