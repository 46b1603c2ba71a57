// The work of the thread that opens large frames: the keys it was given, each
// imported into WebCrypto once, and the frames it is asked to open under them:
// texts the page hands over, or texts the thread's own sockets hold.
import { bulkOpener, type BulkOpener } from "./bulkSeal";
import { openLargeText, parseLargeText, type LargeFrameOpened } from "./largeFrame";
import { fetchedFrameText } from "../connection/threadSocketProtocol";

/** What the page asks of the thread; messages arrive in the order posted, so a key always precedes its frames. */
export type ThreadRequest =
  | { kind: "key"; keyId: number; key: Uint8Array; aad: Uint8Array }
  /** Opens a text under a key; with no key it is only parsed, as a frame that is not sealed. */
  | { kind: "open"; id: number; keyId: number | null; text: string }
  /** A held text: the thread's own, or the core's, read from `address`. */
  | { kind: "open"; id: number; keyId: number | null; held: number; address?: string }
  | { kind: "forget"; keyId: number };

/** One frame's answer; answers may come in another order than their frames were asked. */
export interface ThreadAnswer {
  kind: "opened";
  id: number;
  opened: LargeFrameOpened;
}

/** What an answer hands over rather than copies: the bytes of a frame's member apart. */
export function answerTransfer(answer: ThreadAnswer): Transferable[] {
  const member = answer.opened.kind === "opened" ? answer.opened.member : undefined;
  return member === undefined ? [] : [member.bytes.buffer as ArrayBuffer];
}

/** Where the thread finds a held text; none when it holds none. */
export type HeldTextSource = (held: number) => string | undefined;

const refused = (id: number, reason: string): Promise<ThreadAnswer> => Promise.resolve({ kind: "opened", id, opened: { kind: "refused", reason } });

/** Answers one request; a key given or forgotten has no answer. */
export function largeFrameService(heldText: HeldTextSource = () => undefined): (request: ThreadRequest) => Promise<ThreadAnswer> | null {
  const keys = new Map<number, { opener: BulkOpener; aad: Uint8Array }>();
  return (request) => {
    switch (request.kind) {
      case "key":
        keys.set(request.keyId, { opener: bulkOpener(request.key), aad: request.aad });
        return null;
      case "forget":
        keys.delete(request.keyId);
        return null;
      case "open": {
        const { id } = request;
        // A held frame's text is the page's to read only through here, so the parsed frame goes back with it.
        const fromHeld = "held" in request;
        const { keyId } = request;
        // The key is looked up now: one forgotten after this request came must not matter.
        const keyed = keyId === null ? null : keys.get(keyId);
        const open = (text: string | undefined): Promise<ThreadAnswer> => {
          if (text === undefined) return refused(id, "Large frame no longer held");
          if (keyId === null) return Promise.resolve({ kind: "opened", id, opened: parseLargeText(text) });
          if (keyed === undefined || keyed === null) return refused(id, "Large frame asked under a key the thread does not hold");
          return openLargeText(text, keyed.opener, keyed.aad, fromHeld, true).then((opened) => ({ kind: "opened", id, opened }));
        };
        if (fromHeld && request.address !== undefined) {
          return fetchedFrameText(request.address).then(open, () => refused(id, "Large frame no longer held"));
        }
        return open(fromHeld ? heldText(request.held) : request.text);
      }
    }
  };
}
