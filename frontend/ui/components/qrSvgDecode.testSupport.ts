// Reads a rendered QR image back as a phone would: the SVG's path is painted into pixels and
// handed to an independent decoder, so a test sees what a reader would get from the screen.
import jsQR from "jsqr";

const RUN = /M(\d+) (\d+)h(\d+)v1h-(\d+)z/y;

export function decodeQrSvg(svg: Element): string | null {
  const side = Number(svg.getAttribute("viewBox")?.split(" ")[2]);
  const path = svg.querySelector("path")?.getAttribute("d") ?? "";
  const scale = 4;
  const pixelSide = side * scale;
  const pixels = new Uint8ClampedArray(pixelSide * pixelSide * 4).fill(255);
  RUN.lastIndex = 0;
  for (let match = RUN.exec(path); match; match = RUN.exec(path)) {
    const [x, y, width, back] = match.slice(1).map(Number) as [number, number, number, number];
    if (width !== back) return null;
    for (let row = y * scale; row < (y + 1) * scale; row += 1) {
      pixels.fill(0, (row * pixelSide + x * scale) * 4, (row * pixelSide + (x + width) * scale) * 4);
    }
    if (RUN.lastIndex === path.length) break;
  }
  if (RUN.lastIndex !== path.length) return null;
  // The fills above cleared alpha too: make every pixel opaque again.
  for (let i = 3; i < pixels.length; i += 4) pixels[i] = 255;
  const read = jsQR(pixels, pixelSide, pixelSide, { inversionAttempts: "dontInvert" });
  return read ? new TextDecoder().decode(Uint8Array.from(read.binaryData)) : null;
}
