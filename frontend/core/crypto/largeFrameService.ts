// The work of the thread that opens large frames: the keys it was given, each
// imported into WebCrypto once, and the frames it is asked to open under them.
import { bulkOpener, type BulkOpener } from "./bulkSeal";
import { openLargeText, type LargeFrameOpened } from "./largeFrame";

/** What the page asks of the thread; messages arrive in the order posted, so a key always precedes its frames. */
export type ThreadRequest =
  | { kind: "key"; keyId: number; key: Uint8Array; aad: Uint8Array }
  | { kind: "open"; id: number; keyId: number; text: string }
  | { kind: "forget"; keyId: number };

/** One frame's answer; answers may come in another order than their frames were asked. */
export interface ThreadAnswer {
  id: number;
  opened: LargeFrameOpened;
}

/** Answers one request; a key given or forgotten has no answer. */
export function largeFrameService(): (request: ThreadRequest) => Promise<ThreadAnswer> | null {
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
        const keyed = keys.get(request.keyId);
        if (keyed === undefined) return Promise.resolve({ id: request.id, opened: { kind: "refused", reason: "Large frame asked under a key the thread does not hold" } });
        return openLargeText(request.text, keyed.opener, keyed.aad).then((opened) => ({ id: request.id, opened }));
      }
    }
  };
}
