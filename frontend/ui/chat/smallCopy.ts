// The small copy of a picture, decoded and drawn on whichever thread has its
// bytes: the page's canvas or a thread's own.

/** What drawing needs of a canvas, on the page or off it. */
interface SmallCanvas {
  width: number;
  height: number;
  getContext(kind: "2d"): { imageSmoothingQuality: ImageSmoothingQuality; drawImage(image: ImageBitmap, x: number, y: number, w: number, h: number): void } | null;
}

/**
 * The picture decoded and drawn into a box of `width` × `height` (kept in
 * proportion, never enlarged) as a PNG; the decoded picture is closed, and the
 * canvas's own pixels let go, whatever happens. Fails when the engine cannot
 * decode it.
 */
export async function drawSmallCopy<C extends SmallCanvas>(
  bytes: Uint8Array,
  mime: string,
  width: number,
  height: number,
  canvasOf: (width: number, height: number) => C,
  encode: (canvas: C) => Promise<Blob | null>,
): Promise<{ blob: Blob; pixels: number }> {
  const whole = await createImageBitmap(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: mime }));
  let canvas: C | null = null;
  try {
    const fit = Math.min(1, width / whole.width, height / whole.height);
    canvas = canvasOf(Math.max(1, Math.round(whole.width * fit)), Math.max(1, Math.round(whole.height * fit)));
    const context = canvas.getContext("2d");
    if (context === null) throw new Error("no canvas");
    context.imageSmoothingQuality = "high";
    context.drawImage(whole, 0, 0, canvas.width, canvas.height);
    whole.close();
    const blob = await encode(canvas);
    if (blob === null) throw new Error("no thumbnail");
    return { blob, pixels: canvas.width * canvas.height };
  } finally {
    whole.close();
    if (canvas !== null) {
      canvas.width = 0;
      canvas.height = 0;
    }
  }
}
