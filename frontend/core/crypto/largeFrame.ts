// Opening the text of a large frame as far as it goes without the nonce
// order: parsing the envelope, decoding, AES-GCM and parsing the frame inside.
// This is the work of megabytes, done on a thread of its own where there is
// one; whether the nonce may be accepted is for the page to say, which holds
// the order of the frames.
import { nextTask } from "../nextTask";
import type { BulkOpener } from "./bulkSeal";
import { innerFrameApart, type BulkMember } from "./bulkMember";
import { envelopeBytes, innerFrame, type TypedFrame } from "./envelopeShape";
import { errorMessage } from "../errorMessage";

/**
 * What opening gave: the text is not a sealed envelope (it is read as a plain
 * frame: `parsed` is what it holds when the page does not have the text), or
 * it was refused (with the nonce when the envelope got as far as naming one: a
 * nonce out of order is the page's reason to give first), or the frame inside
 * with its nonce.
 */
export type LargeFrameOpened =
  | { kind: "notSealed"; parsed?: unknown }
  | { kind: "refused"; reason: string; nonce?: Uint8Array }
  | { kind: "opened"; nonce: Uint8Array; frame: TypedFrame; member?: BulkMember };

function parsedText(text: string): { parsed: unknown } | null {
  try {
    return { parsed: JSON.parse(text) };
  } catch {
    return null;
  }
}

/** A text only parsed, as a frame that is not sealed; the page checks what it holds. */
export function parseLargeText(text: string): LargeFrameOpened {
  const read = parsedText(text);
  return read === null ? { kind: "refused", reason: "Invalid Zun frame" } : { kind: "notSealed", parsed: read.parsed };
}

/**
 * Opens a sealed envelope's text; `giveParsed` answers a text that is not
 * sealed with what it holds. Each step of megabytes (parsing, decoding,
 * parsing what was opened) takes a task of its own: on the connection thread
 * what the person sent, asked for meanwhile, goes to the agent between two
 * steps instead of after the whole frame. `memberApart` leaves a picture's
 * base64 as bytes beside the frame, for a thread that hands them over.
 */
export async function openLargeText(
  text: string,
  opener: BulkOpener,
  aad: Uint8Array,
  giveParsed = false,
  memberApart = false,
): Promise<LargeFrameOpened> {
  const read = parsedText(text);
  if (read === null) return { kind: "refused", reason: "Invalid Zun frame" };
  const { parsed } = read;
  await nextTask();
  if (typeof parsed !== "object" || parsed === null || (parsed as { t?: unknown }).t !== "e") {
    return giveParsed ? { kind: "notSealed", parsed } : { kind: "notSealed" };
  }
  let bytes: { nonce: Uint8Array; sealed: Uint8Array };
  try {
    bytes = envelopeBytes(parsed);
  } catch (error) {
    return { kind: "refused", reason: errorMessage(error) };
  }
  await nextTask();
  try {
    const plaintext = await opener.open(bytes.nonce, bytes.sealed, aad);
    await nextTask();
    if (!memberApart) return { kind: "opened", nonce: bytes.nonce, frame: innerFrame(plaintext) };
    const { frame, member } = innerFrameApart(plaintext);
    return { kind: "opened", nonce: bytes.nonce, frame, ...(member === undefined ? {} : { member }) };
  } catch (error) {
    return { kind: "refused", reason: errorMessage(error), nonce: bytes.nonce };
  }
}
