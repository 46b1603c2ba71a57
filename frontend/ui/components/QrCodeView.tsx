// Draws a QR code as one SVG path: every run of dark modules in a row becomes
// one filled rectangle a module high, so a code of 65 × 65 modules stays a
// single small element that scales without blur.
import { useMemo } from "preact/hooks";
import { qrMatrix, type QrLevel, type QrMatrix } from "../../core/index";

export interface QrCodeViewProps {
  value: string;
  size?: number;
  level?: QrLevel;
  quietZone?: number;
  fgColor?: string;
  bgColor?: string;
  ariaLabel?: string;
  className?: string;
}

export const EMPTY_QR_TEXT = "Пустые данные для QR-кода";
const FAILED_QR_TEXT = "Не удалось построить QR-код";
const ERROR_TEXT_COLOR = "#525D6B";

/** The dark runs of the matrix as path commands, shifted by the quiet zone. */
export function qrPath(matrix: QrMatrix, quietZone: number): string {
  let path = "";
  matrix.forEach((row, y) => {
    let x = 0;
    while (x < row.length) {
      if (!row[x]) {
        x += 1;
        continue;
      }
      const start = x;
      while (x < row.length && row[x]) x += 1;
      const width = x - start;
      path += `M${start + quietZone} ${y + quietZone}h${width}v1h-${width}z`;
    }
  });
  return path;
}

type QrDrawing = { side: number; path: string } | { error: string };

function drawQr(value: string, level: QrLevel, quietZone: number): QrDrawing {
  if (value.trim() === "") return { error: EMPTY_QR_TEXT };
  try {
    const matrix = qrMatrix(value, level);
    return { side: matrix.length + 2 * quietZone, path: qrPath(matrix, quietZone) };
  } catch (error) {
    return { error: error instanceof Error ? error.message : FAILED_QR_TEXT };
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
  // Re-encoding only on a new value, level or quiet zone keeps a view that a
  // countdown re-renders every second cheap.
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
          boxSizing: "border-box",
          background: bgColor,
          color: ERROR_TEXT_COLOR,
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
      xmlns="http://www.w3.org/2000/svg"
    >
      <rect x="0" y="0" width={drawing.side} height={drawing.side} fill={bgColor} />
      <path d={drawing.path} fill={fgColor} />
    </svg>
  );
}
