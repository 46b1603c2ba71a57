// Brings a connection on in-process sockets to "connected" for tests.
import { createFakeWebSocket, flush, MemoryConnectionStore, type FakeSocket, type FakeWebSocketClass } from "./fake_socket";
import { DEVICE_ID, DEVICE_KEY, FakeAgentKeys, welcomeFrame } from "./fake_agent";
import type { SocketEvent, StoredConnection } from "../types";
import { ZunSocket } from "../zun_socket";

export interface Connected {
  socket: ZunSocket;
  store: MemoryConnectionStore;
  WS: FakeWebSocketClass;
  ws: FakeSocket;
  agent: FakeAgentKeys;
  events: SocketEvent[];
  /** Client frames written after the welcome, opened. */
  written(): Record<string, unknown>[];
}

export async function connected(
  options: { stored?: Partial<StoredConnection>; welcome?: Record<string, unknown>; plainWelcome?: boolean } = {},
): Promise<Connected> {
  const WS = createFakeWebSocket();
  const store = new MemoryConnectionStore({
    deviceId: DEVICE_ID,
    deviceKey: DEVICE_KEY,
    e2e: true,
    server: "ws://127.0.0.1:8790/ws",
    ...options.stored,
  });
  const socket = new ZunSocket({ store, WebSocket: WS });
  const events: SocketEvent[] = [];
  socket.subscribe((event) => events.push(event));
  const connecting = socket.connect();
  await flush();
  const ws = WS.last();
  ws.open();
  const agent = new FakeAgentKeys();
  const welcome = welcomeFrame(options.welcome);
  ws.receive(options.plainWelcome ? welcome : (agent.seal(welcome) as never));
  await connecting;
  const start = ws.sent.length;
  events.length = 0;
  const opened: Record<string, unknown>[] = [];
  return {
    socket,
    store,
    WS,
    ws,
    agent,
    events,
    written: () => {
      // Each sealed frame opens once: the agent's decryptor refuses repeats.
      for (const text of ws.sent.slice(start + opened.length)) opened.push(agent.open(text));
      return [...opened];
    },
  };
}
