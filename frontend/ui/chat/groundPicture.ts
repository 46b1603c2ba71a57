// The page's ground (the theme's `--zun-bg-layer`: soft radial glows, or a
// tinted picture) drawn once into a canvas behind the page, instead of by the
// root element's background. Drawn in software, the gradients were evaluated
// again for every pixel of every repaint: under the message stream that is
// each new message and each scrolled frame. A canvas is copied, not computed.
// The stylesheet stays the one definition: the value is read from it, and
// anything this reader does not know leaves the stylesheet's ground in place.

export interface ColorStop {
  color: string;
  /** Along the gradient line, 0 to 1. */
  at: number;
}

export type GroundLayer =
  | { kind: "radial"; radiusX: number; radiusY: number; centerX: number; centerY: number; stops: ColorStop[] }
  | { kind: "linear"; angleDeg: number; stops: ColorStop[] }
  | { kind: "picture"; url: string };

export interface Ground {
  /** Topmost first, as the stylesheet lists them. */
  layers: GroundLayer[];
  color: string | null;
}

/** Splits at the commas that are not inside parentheses. */
function topLevelParts(value: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < value.length; i += 1) {
    const ch = value[i];
    if (ch === "(") depth += 1;
    else if (ch === ")") depth -= 1;
    else if (ch === "," && depth === 0) {
      parts.push(value.slice(start, i).trim());
      start = i + 1;
    }
  }
  parts.push(value.slice(start).trim());
  return parts;
}

const NUMBER = String.raw`-?(?:\d+\.?\d*|\.\d+)`;
const RADIAL_SHAPE = new RegExp(String.raw`^(${NUMBER})px\s+(${NUMBER})px\s+at\s+(${NUMBER})%\s+(${NUMBER})%$`);
const STOP = new RegExp(String.raw`^(.*?)(?:\s+(${NUMBER})%)?$`);
const ANGLE = new RegExp(String.raw`^(${NUMBER})deg$`);
const PICTURE = /^url\(\s*["']?((?:\\.|[^"')\\])+)["']?\s*\)\s+center\s*\/\s*cover\s+no-repeat(?:\s+fixed)?$/;
const COLOR = /^(#[0-9a-f]{3,8}|rgba?\([^()]*\)|[a-z]+)$/i;

// WebKit gives the custom property back with the address escaped
// (`url(\/assets\/a\.png)`).
function unescapeCss(text: string): string {
  return text.replace(/\\(?:([0-9a-f]{1,6})\s?|(.))/gi, (_all, hex: string | undefined, ch: string | undefined) =>
    hex ? String.fromCodePoint(parseInt(hex, 16)) : ch!,
  );
}

function functionArguments(layer: string, name: string): string[] | null {
  if (!layer.startsWith(`${name}(`) || !layer.endsWith(")")) return null;
  return topLevelParts(layer.slice(name.length + 1, -1));
}

// Stops without a place are spread evenly between their neighbours, as CSS does.
function colorStops(parts: string[]): ColorStop[] | null {
  if (parts.length < 2) return null;
  const read = parts.map((part) => STOP.exec(part));
  if (read.some((m) => !m || !COLOR.test(m[1]!))) return null;
  const places = read.map((m) => (m![2] === undefined ? null : Number(m![2]) / 100));
  places[0] ??= 0;
  places[places.length - 1] ??= 1;
  for (let i = 1; i < places.length - 1; i += 1) {
    if (places[i] !== null) continue;
    let next = i + 1;
    while (places[next] === null) next += 1;
    const from = places[i - 1]!;
    places[i] = from + (places[next]! - from) / (next - i + 1);
  }
  return read.map((m, i) => ({ color: m![1]!, at: places[i]! }));
}

function readLayer(layer: string): GroundLayer | null {
  const radial = functionArguments(layer, "radial-gradient");
  if (radial) {
    const shape = RADIAL_SHAPE.exec(radial[0]!);
    const stops = colorStops(radial.slice(1));
    if (!shape || !stops) return null;
    const [, radiusX, radiusY, centerX, centerY] = shape.map(Number);
    if (!(radiusX! > 0 && radiusY! > 0)) return null;
    return { kind: "radial", radiusX: radiusX!, radiusY: radiusY!, centerX: centerX! / 100, centerY: centerY! / 100, stops };
  }
  const linear = functionArguments(layer, "linear-gradient");
  if (linear) {
    const angle = ANGLE.exec(linear[0]!);
    const stops = colorStops(angle ? linear.slice(1) : linear);
    return stops ? { kind: "linear", angleDeg: angle ? Number(angle[1]) : 180, stops } : null;
  }
  const picture = PICTURE.exec(layer);
  return picture ? { kind: "picture", url: unescapeCss(picture[1]!) } : null;
}

/** The ground as the stylesheet writes it, or null when it uses anything this reader cannot draw. */
export function readGround(value: string): Ground | null {
  const parts = topLevelParts(value.trim());
  if (parts.length === 0 || parts[0] === "") return null;
  const last = parts[parts.length - 1]!;
  const color = COLOR.test(last) ? last : null;
  const layers = (color === null ? parts : parts.slice(0, -1)).map(readLayer);
  if (layers.some((layer) => layer === null)) return null;
  return { layers: layers as GroundLayer[], color };
}

/** A colour as the canvas reads it back, split into channels. */
function channels(context: CanvasRenderingContext2D, color: string): [number, number, number, number] {
  context.fillStyle = "#000";
  context.fillStyle = color;
  const normal = String(context.fillStyle);
  if (normal.startsWith("#")) {
    const hex = normal.slice(1);
    return [parseInt(hex.slice(0, 2), 16), parseInt(hex.slice(2, 4), 16), parseInt(hex.slice(4, 6), 16), 1];
  }
  const [r = 0, g = 0, b = 0, a = 1] = normal.replace(/[^\d.,]/g, "").split(",").map(Number);
  return [r, g, b, a];
}

// CSS mixes gradient colours with their transparency applied first, a canvas
// does not: fading to "transparent" (black at no opacity) would darken half
// way. The neighbouring colour at no opacity is the same fade on both.
function addStops(context: CanvasRenderingContext2D, gradient: CanvasGradient, stops: ColorStop[]): void {
  const read = stops.map((stop) => channels(context, stop.color));
  stops.forEach((stop, i) => {
    let [r, g, b, a] = read[i]!;
    if (a === 0) {
      const neighbour = read[i - 1]?.[3] ? read[i - 1]! : read[i + 1];
      if (neighbour) [r, g, b] = neighbour;
    }
    gradient.addColorStop(Math.min(1, Math.max(0, stop.at)), `rgba(${r}, ${g}, ${b}, ${a})`);
  });
}

function drawLayer(context: CanvasRenderingContext2D, layer: GroundLayer, width: number, height: number, pictures: Map<string, CanvasImageSource & { width: number; height: number }>): void {
  if (layer.kind === "radial") {
    const x = layer.centerX * width;
    const y = layer.centerY * height;
    const squash = layer.radiusY / layer.radiusX;
    context.save();
    context.translate(x, y);
    context.scale(1, squash);
    const gradient = context.createRadialGradient(0, 0, 0, 0, 0, layer.radiusX);
    addStops(context, gradient, layer.stops);
    context.fillStyle = gradient;
    context.fillRect(-x, -y / squash, width, height / squash);
    context.restore();
  } else if (layer.kind === "linear") {
    const angle = (layer.angleDeg * Math.PI) / 180;
    const [dx, dy] = [Math.sin(angle), -Math.cos(angle)];
    const half = (Math.abs(width * dx) + Math.abs(height * dy)) / 2;
    const gradient = context.createLinearGradient(width / 2 - dx * half, height / 2 - dy * half, width / 2 + dx * half, height / 2 + dy * half);
    addStops(context, gradient, layer.stops);
    context.fillStyle = gradient;
    context.fillRect(0, 0, width, height);
  } else {
    const picture = pictures.get(layer.url);
    if (!picture) return;
    const scale = Math.max(width / picture.width, height / picture.height);
    const [w, h] = [picture.width * scale, picture.height * scale];
    // The engine scales a background picture with its best filter too.
    context.imageSmoothingQuality = "high";
    context.drawImage(picture, (width - w) / 2, (height - h) / 2, w, h);
  }
}

/**
 * Draws the ground over a canvas of `width` × `height` CSS pixels at `scale`
 * device pixels each; false when the canvas has nothing to draw with.
 */
export function drawGround(
  canvas: HTMLCanvasElement,
  ground: Ground,
  width: number,
  height: number,
  scale: number,
  pictures: Map<string, CanvasImageSource & { width: number; height: number }>,
): boolean {
  canvas.width = Math.max(1, Math.round(width * scale));
  canvas.height = Math.max(1, Math.round(height * scale));
  const context = canvas.getContext("2d");
  if (!context) return false;
  context.scale(scale, scale);
  if (ground.color) {
    context.fillStyle = ground.color;
    context.fillRect(0, 0, width, height);
  }
  for (const layer of [...ground.layers].reverse()) drawLayer(context, layer, width, height, pictures);
  return true;
}

export const GROUND_ATTRIBUTE = "data-ground";
export const GROUND_ID = "zun-ground";

/**
 * Shows the current theme's ground as a picture behind the page until
 * disposed; redraws it when the window changes size. Returns the disposer.
 */
export function showGroundPicture(doc: Document = document): () => void {
  const view = doc.defaultView;
  if (!view) return () => {};
  const layer = () => view.getComputedStyle(doc.documentElement).getPropertyValue("--zun-bg-layer");
  // The page's script may run before its style sheet is in: the ground is
  // read once the document has loaded, or it would stay unread for good.
  if (layer().trim() === "" && doc.readyState !== "complete") {
    let dispose = () => {};
    const start = () => {
      dispose = drawGroundOf(doc, view, layer());
    };
    view.addEventListener("load", start, { once: true });
    return () => {
      view.removeEventListener("load", start);
      dispose();
    };
  }
  return drawGroundOf(doc, view, layer());
}

function drawGroundOf(doc: Document, view: Window, layer: string): () => void {
  const root = doc.documentElement;
  const ground = readGround(layer);
  if (!ground) return () => {};
  const canvas = doc.createElement("canvas");
  canvas.id = GROUND_ID;
  canvas.setAttribute("aria-hidden", "true");
  // Under everything the page draws, over the root's plain colour.
  Object.assign(canvas.style, { position: "fixed", inset: "0", zIndex: "-1", width: "100%", height: "100%", pointerEvents: "none" });
  const pictures = new Map<string, HTMLImageElement>();
  let disposed = false;
  const draw = () => {
    if (disposed) return;
    if (!drawGround(canvas, ground, view.innerWidth, view.innerHeight, view.devicePixelRatio || 1, pictures)) {
      canvas.remove();
      root.removeAttribute(GROUND_ATTRIBUTE);
      return;
    }
    if (!canvas.isConnected) doc.body.prepend(canvas);
    root.setAttribute(GROUND_ATTRIBUTE, "picture");
  };
  const urls = ground.layers.flatMap((layer) => (layer.kind === "picture" ? [layer.url] : []));
  // The stylesheet's ground shows until every picture is in; one that fails keeps it.
  Promise.all(
    urls.map(async (url) => {
      const picture = new Image();
      picture.src = url;
      await picture.decode();
      pictures.set(url, picture);
    }),
  ).then(
    () => {
      if (disposed) return;
      draw();
      view.addEventListener("resize", draw);
    },
    () => {},
  );
  return () => {
    disposed = true;
    view.removeEventListener("resize", draw);
    canvas.remove();
    root.removeAttribute(GROUND_ATTRIBUTE);
  };
}
