// What the connection repeats of an agent's error frame: its code only when
// that is a short token, its text only when the agent is known to have sent it.
import type { Frame } from "./types";

const TOKEN = /^[A-Za-z0-9_.-]{1,64}$/;

/** Takes the place of the text of an error frame nobody vouches for. */
export const UNVERIFIED_ERROR_MESSAGE = "Unverified error frame";

/** The frame's code, or empty text when it is missing or not a plain token. */
export function errorCodeOf(frame: Frame): string {
  const code = frame.code;
  return typeof code === "string" && TOKEN.test(code) ? code : "";
}

/**
 * The frame the listeners get: the agent's own when it came sealed (or on a
 * link the agent agreed to keep plain); otherwise marked `unverified`, with
 * only its code and the `req` and `id` it names, so text that anyone on the
 * path could have written is never passed on, and it can fail at most the
 * request or the message it names.
 */
export function errorEventFrame(frame: Frame, verified: boolean): Frame {
  if (verified) return frame;
  const shown: Frame = { t: "error", code: errorCodeOf(frame), message: UNVERIFIED_ERROR_MESSAGE, unverified: true };
  if (typeof frame.req === "string" && TOKEN.test(frame.req)) shown.req = frame.req;
  if (typeof frame.id === "string" && TOKEN.test(frame.id)) shown.id = frame.id;
  return shown;
}
