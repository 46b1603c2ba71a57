// The inspector's own line icons, drawn in the text colour on a 24 × 24 grid.
import type { JSX } from "preact";

export type InspectorIconName =
  | "close"
  | "copy"
  | "check"
  | "save"
  | "refresh"
  | "wrap"
  | "table"
  | "image"
  | "markup"
  | "code"
  | "document"
  | "subagent"
  | "process"
  | "cron"
  | "fit";

const DRAWINGS: Readonly<Record<InspectorIconName, JSX.Element>> = {
  close: <path d="M6 6l12 12M18 6L6 18" />,
  copy: (
    <>
      <rect x="9" y="9" width="11" height="11" rx="2" />
      <path d="M5 15V5a1 1 0 011-1h9" />
    </>
  ),
  check: <path d="M5 12.5l4.5 4.5L19 7" />,
  save: <path d="M12 4v11M7 10l5 5 5-5M5 20h14" />,
  refresh: <path d="M20 11a8 8 0 10-2.3 5.7M20 4v7h-7" />,
  wrap: <path d="M4 6h16M4 12h13a3 3 0 010 6h-4M15 16l-2 2 2 2M4 18h6" />,
  table: <path d="M4 5h16v14H4zM4 10h16M4 15h16M10 5v14" />,
  image: (
    <>
      <rect x="3" y="5" width="18" height="14" rx="2" />
      <circle cx="9" cy="10" r="1.8" />
      <path d="M21 16l-5-5-9 8" />
    </>
  ),
  markup: <path d="M8 8l-4 4 4 4M16 8l4 4-4 4M13.5 5l-3 14" />,
  code: <path d="M8 7l-5 5 5 5M16 7l5 5-5 5" />,
  document: <path d="M6 3h8l4 4v14H6zM14 3v4h4M9 12h6M9 16h6" />,
  subagent: (
    <>
      <rect x="5" y="8" width="14" height="11" rx="3" />
      <path d="M12 4v4M9.5 13v1M14.5 13v1" />
    </>
  ),
  process: <path d="M4 17l6-5-6-5M12 19h8" />,
  cron: (
    <>
      <circle cx="12" cy="12" r="8.5" />
      <path d="M12 7.5V12l3 2" />
    </>
  ),
  fit: <path d="M4 9V4h5M20 9V4h-5M4 15v5h5M20 15v5h-5" />,
};

export function InspectorIcon({ name, size = 16, className }: { name: InspectorIconName; size?: number; className?: string }): JSX.Element {
  return (
    <svg
      class={className}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="1.8"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {DRAWINGS[name]}
    </svg>
  );
}
