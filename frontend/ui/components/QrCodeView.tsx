// A QR code drawn as one SVG path of module runs, so the image stays sharp at any size and the
// symbol is encoded again only when what it shows changes.
import { useMemo } from "preact/hooks";
import { qrMatrix, type QrLevel, type QrMatrix } from "../../core";

export interface QrCodeViewProps {
  value: string;
  size?: number;
  level?: QrLevel;
  /** Light modules around the symbol, which readers need to find it. */
  quietZone?: number;
  fgColor?: string;
  bgColor?: string;
  ariaLabel?: string;
  className?: string;
}

type QrDrawing = { side: number; path: string } | { error: string };

const EMPTY_VALUE = "Пустые данные для QR-кода";
const NOT_BUILT = "Не удалось построить QR-код";

/** One filled rectangle, one module high, per run of dark modules in a row. */
export function qrPath(matrix: QrMatrix, quietZone: number): string {
  let path = "";
  matrix.forEach((row, y) => {
    let x = 0;
    while (x < row.length) {
      if (!row[x]) {
        x += 1;
        continue;
      }
      let width = 1;
      while (row[x + width]) width += 1;
      path += `M${x + quietZone} ${y + quietZone}h${width}v1h-${width}z`;
      x += width;
    }
  });
  return path;
}

function drawQr(value: string, level: QrLevel, quietZone: number): QrDrawing {
  if (value.trim() === "") return { error: EMPTY_VALUE };
  try {
    const matrix = qrMatrix(value, level);
    return { side: matrix.length + 2 * quietZone, path: qrPath(matrix, quietZone) };
  } catch (error) {
    return { error: error instanceof Error ? error.message : NOT_BUILT };
  }
}

export function QrCodeView({
  value,
  size = 224,
  level = "L",
  quietZone = 4,
  fgColor = "#0B0B0F",
  bgColor = "#FFFFFF",
  ariaLabel = "QR-код",
  className,
}: QrCodeViewProps) {
  const drawing = useMemo(() => drawQr(value, level, quietZone), [value, level, quietZone]);

  if ("error" in drawing) {
    return (
      <div
        role="img"
        aria-label={ariaLabel}
        class={className}
        style={{
          width: `${size}px`,
          height: `${size}px`,
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
          textAlign: "center",
          padding: "16px",
          background: bgColor,
          color: "#525D6B",
          fontSize: "12px",
          borderRadius: "12px",
        }}
      >
        {drawing.error}
      </div>
    );
  }
  return (
    <svg
      role="img"
      aria-label={ariaLabel}
      class={className}
      width={size}
      height={size}
      viewBox={`0 0 ${drawing.side} ${drawing.side}`}
      shape-rendering="crispEdges"
      style={{ display: "block", flexShrink: 0 }}
    >
      <rect x={0} y={0} width={drawing.side} height={drawing.side} fill={bgColor} />
      <path d={drawing.path} fill={fgColor} />
    </svg>
  );
}
