// The size check of pictures, on a thread of its own: a hostile file may take
// the check up to its deadline, and a run of them must not hold the page the
// person types in. The bytes go back with every answer, the page's to use.
import { measurePicture } from "./pictureSize";

interface Asked {
  id: number;
  bytes: Uint8Array;
}

self.onmessage = (event: MessageEvent<Asked>) => {
  const { id, bytes } = event.data;
  let answer: { measured: ReturnType<typeof measurePicture> } | { failure: string };
  try {
    answer = { measured: measurePicture(bytes) };
  } catch (error) {
    answer = { failure: error instanceof Error ? error.message : String(error) };
  }
  (self as unknown as Worker).postMessage({ id, bytes, ...answer }, [bytes.buffer]);
};
