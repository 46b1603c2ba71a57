// The picture thread: the size check of pictures, and the small copy the
// stream shows, each off the page's thread: a hostile file may take the check
// up to its deadline, a photo of megabytes takes tens of milliseconds to
// decode, and a run of them must not hold the page the person types in. The
// bytes of a check go back with its answer, the page's to use.
import { errorMessage } from "../errorText";
import { measurePicture } from "./pictureSize";
import { drawSmallCopy } from "./smallCopy";
import type { PictureThreadAnswer, PictureThreadRequest } from "./pictureThreadProtocol";

const tell = (answer: PictureThreadAnswer, transfer: Transferable[] = []) => (self as unknown as Worker).postMessage(answer, transfer);

async function draw(id: number, bytes: Uint8Array, mime: string, width: number, height: number): Promise<void> {
  const back = [bytes.buffer];
  if (typeof OffscreenCanvas !== "function" || typeof createImageBitmap !== "function") return tell({ id, bytes, unsupported: true }, back);
  try {
    const small = await drawSmallCopy(bytes, mime, width, height, (w, h) => new OffscreenCanvas(w, h), (canvas) => canvas.convertToBlob({ type: "image/png" }));
    tell({ id, bytes, drawn: small.blob, pixels: small.pixels }, back);
  } catch (error) {
    tell({ id, bytes, failure: errorMessage(error) }, back);
  }
}

self.onmessage = (event: MessageEvent<PictureThreadRequest>) => {
  const request = event.data;
  if ("draw" in request) return void draw(request.id, request.draw, request.mime, request.width, request.height);
  const { id, bytes } = request;
  let answer: PictureThreadAnswer;
  try {
    answer = { id, bytes, measured: measurePicture(bytes) };
  } catch (error) {
    answer = { id, bytes, failure: errorMessage(error) };
  }
  tell(answer, [bytes.buffer]);
};
