// The size check of pictures, on a thread of its own: a hostile file may take
// the check up to its deadline, and a run of them must not hold the page the
// person types in.
import { measurePicture } from "./pictureSize";

interface Asked {
  id: number;
  bytes: Uint8Array;
}

self.onmessage = (event: MessageEvent<Asked>) => {
  const { id, bytes } = event.data;
  (self as unknown as Worker).postMessage({ id, measured: measurePicture(bytes) });
};
