// Test support: the phone's side of the desktop QR login on node:crypto, an implementation
// independent of the client core, plus a minimal relay that joins two peers in a room.
import * as nodeCrypto from "node:crypto";
import type { AddressInfo } from "node:net";
import { WebSocket, WebSocketServer } from "ws";

export interface PhoneOfferOptions {
  label?: string;
  aadRoom?: string;
  v?: unknown;
}

export function readDeskLogin(uri: string): { room: string; pk: string; relay: string; exp: number; name: string } {
  const query = new URL(uri).searchParams;
  return {
    room: query.get("room") ?? "",
    pk: query.get("pk") ?? "",
    relay: query.get("relay") ?? "",
    exp: Number(query.get("exp")),
    name: query.get("name") ?? "",
  };
}

/** Seals a list of agents for the desktop's key as the phone does. */
export function phoneOffer(uri: string, payload: unknown, options: PhoneOfferOptions = {}): Record<string, unknown> {
  const { room, pk } = readDeskLogin(uri);
  const phone = nodeCrypto.generateKeyPairSync("x25519");
  const desktopKey = nodeCrypto.createPublicKey({ key: { kty: "OKP", crv: "X25519", x: pk }, format: "jwk" });
  const shared = nodeCrypto.diffieHellman({ privateKey: phone.privateKey, publicKey: desktopKey });
  const key = Buffer.from(nodeCrypto.hkdfSync("sha256", shared, Buffer.alloc(0), `${options.label ?? "zun-qr-login-v1|"}${room}`, 32));
  const nonce = nodeCrypto.randomBytes(12);
  const cipher = nodeCrypto.createCipheriv("aes-256-gcm", key, nonce);
  cipher.setAAD(Buffer.from(options.aadRoom ?? room, "utf8"));
  const sealed = Buffer.concat([cipher.update(JSON.stringify(payload), "utf8"), cipher.final(), cipher.getAuthTag()]);
  return {
    t: "qr_login_offer",
    v: options.v ?? 1,
    phone_pk: phone.publicKey.export({ format: "jwk" }).x,
    n: nonce.toString("base64url"),
    c: sealed.toString("base64url"),
  };
}

export interface FakeRelay {
  url: string;
  /** Query of every connection, in order of arrival. */
  joins: URLSearchParams[];
  /** Resolves with the desktop's socket once it has joined. */
  desktopJoined: Promise<WebSocket>;
  close(): Promise<void>;
}

/** Joins whoever comes into the same room and forwards text messages between them. */
export async function startFakeRelay(): Promise<FakeRelay> {
  const server = new WebSocketServer({ host: "127.0.0.1", port: 0 });
  await new Promise<void>((resolve) => server.once("listening", () => resolve()));
  const rooms = new Map<string, WebSocket[]>();
  const joins: URLSearchParams[] = [];
  let joined: (socket: WebSocket) => void = () => {};
  const desktopJoined = new Promise<WebSocket>((resolve) => (joined = resolve));
  server.on("connection", (socket, request) => {
    const query = new URL(request.url ?? "/", "ws://relay").searchParams;
    joins.push(query);
    const room = query.get("room") ?? "";
    const peers = rooms.get(room) ?? [];
    peers.push(socket);
    rooms.set(room, peers);
    if (query.get("role") === "frontend") joined(socket);
    socket.on("message", (data, isBinary) => {
      for (const peer of peers) if (peer !== socket) peer.send(isBinary ? data : data.toString(), { binary: isBinary });
    });
    // A room ends when either side leaves.
    socket.on("close", () => {
      for (const peer of peers) if (peer !== socket) peer.close();
    });
  });
  const { port } = server.address() as AddressInfo;
  return {
    url: `ws://127.0.0.1:${port}/ws`,
    joins,
    desktopJoined,
    close: () =>
      new Promise((resolve) => {
        for (const client of server.clients) client.terminate();
        server.close(() => resolve());
      }),
  };
}

/** The phone: joins the room, sends one message, collects what comes back until the desktop leaves. */
export async function phoneJoins(relay: FakeRelay, room: string, message: string | Buffer): Promise<string[]> {
  await relay.desktopJoined;
  const socket = new WebSocket(`${relay.url}?role=phone&room=${encodeURIComponent(room)}`);
  const received: string[] = [];
  await new Promise<void>((resolve, reject) => {
    socket.on("open", () => socket.send(message, { binary: typeof message !== "string" }));
    socket.on("message", (data) => received.push(data.toString()));
    socket.on("error", reject);
    socket.on("close", () => resolve());
  });
  return received;
}
