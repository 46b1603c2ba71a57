export { ZunSocket } from "./zun_socket";
export { newClientId } from "./client_id";
export { defaultDeviceName, UPLOAD_CHUNK_BYTES, UPLOAD_IDLE_MS } from "./types";
export type {
  AgentConnectionStore,
  ConnectionState,
  Frame,
  PairedRecord,
  RouteUpdate,
  SocketEvent,
  SocketListener,
  StoredConnection,
  WebSocketConstructor,
  WebSocketLike,
  ZunSocketOptions,
} from "./types";
export { zunSocket, standaloneZunSocket, registerActiveSocketDelegate, refreshActiveSocketDelegate } from "./active_socket";
