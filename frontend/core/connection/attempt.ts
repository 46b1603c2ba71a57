// One socket attempt of a connection (a connect's hello or a pairing) and the
// promise its welcome settles.
import type { HelloOutcome } from "./hello_keys";
import type { Frame, WebSocketLike } from "./types";

/** One socket attempt: what the frame handlers need to know about it. */
export interface Attempt {
  ws: WebSocketLike;
  address: string;
  /** The stored server this attempt stands for (tells a relay connection). */
  server: string;
  kind: "connect" | "pair";
  /** The agent the welcome must name: the stored id, or the id "paired" gave. */
  expectedDeviceId: string | null;
  /** The version-2 keys of the pairing this socket belongs to; null for version 1 and for connects. */
  pairing: PendingPairing | null;
  pairedHandled: boolean;
  /** A connect socket's hello: whether it went out and how it was refused; null on a pairing socket. */
  hello: HelloOutcome | null;
}

/** What a caller says of an attempt it opens. */
export type AttemptKind = Pick<Attempt, "kind" | "expectedDeviceId" | "pairing" | "hello">;

export interface PendingAttempt {
  promise: Promise<Frame>;
  resolve(frame: Frame): void;
  reject(error: Error): void;
}

export interface PendingPairing {
  privateKey: Uint8Array;
  spk: Uint8Array;
  cpk: Uint8Array;
}

export function createPending(): PendingAttempt {
  let resolve!: (frame: Frame) => void;
  let reject!: (error: Error) => void;
  const promise = new Promise<Frame>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  // A pending attempt may be rejected after its caller stopped waiting.
  promise.catch(() => undefined);
  return { promise, resolve, reject };
}

/** The features the agent's welcome lists. */
export function featuresOf(frame: Frame | null): string[] {
  const features = frame?.features;
  return Array.isArray(features) ? features.filter((f): f is string => typeof f === "string") : [];
}
