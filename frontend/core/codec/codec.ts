// Turns the text of one WebSocket message into a checked agent-host frame, and
// a frame object into its text.

import { parseLiveServer, type LiveServerFrame } from "../live/frames";
import { isObject } from "../valueRules";
import type { ServerFrame } from "./catalogue";
import { SERVER_FRAME_CHECKS } from "./checks";
import { isServerFrameType } from "./serverTypes";

export type IncomingFrame = ServerFrame | LiveServerFrame;

/** A type name the error may repeat: a short token, never the peer's free text. */
const SHOWN_TYPE = /^[A-Za-z0-9_.-]{1,64}$/;

function typeText(type: unknown): string {
  let text: string;
  try {
    text = String(type);
  } catch {
    text = JSON.stringify(type) ?? "";
  }
  return SHOWN_TYPE.test(text) ? text : "?";
}

/**
 * A frame of a known type that failed its checks, with the request it
 * answered when it named one: what waits for that answer can end on it.
 */
export class RefusedFrameError extends Error {
  constructor(
    message: string,
    readonly frameType: string,
    readonly req: string | null,
  ) {
    super(message);
    this.name = "RefusedFrameError";
  }
}

/**
 * Checks an already parsed frame (a plain message or the inside of an envelope);
 * throws "Invalid Zun frame", "Unknown Zun frame type: <t>", a per-type text
 * (as a `RefusedFrameError`) or the live checker's code.
 */
export function checkFrame(value: unknown): IncomingFrame {
  if (!isObject(value) || !Object.hasOwn(value, "t")) throw new Error("Invalid Zun frame");
  const type = value.t;
  if (typeof type === "string" && type.startsWith("live.")) return parseLiveServer(value);
  if (!isServerFrameType(type)) throw new Error(`Unknown Zun frame type: ${typeText(type)}`);
  const check = SERVER_FRAME_CHECKS[type];
  if (!check) return value as ServerFrame;
  try {
    return check(value) as ServerFrame;
  } catch (error) {
    const req = typeof value.req === "string" ? value.req : null;
    throw new RefusedFrameError(error instanceof Error ? error.message : String(error), type, req);
  }
}

/** The checked frame of one message text; a JSON syntax error is passed on as it is. */
export function decodeFrame(text: string): IncomingFrame {
  return checkFrame(JSON.parse(text) as unknown);
}

/** Members in the object's own order, no whitespace. */
export function encodeFrame(frame: object): string {
  return JSON.stringify(frame);
}

