// Line icons of the call screens, drawn in the text colour.
import type { JSX } from "preact";

export type CallIconName = "mic" | "mic_off" | "speaker" | "expand" | "minimize" | "hangup" | "refresh" | "close" | "loopback";

// Each drawing on a 24 × 24 grid.
const MIC = (
  <>
    <rect x="9" y="3" width="6" height="11" rx="3" />
    <path d="M5 11a7 7 0 0014 0M12 18v3" />
  </>
);

const DRAWINGS: Readonly<Record<CallIconName, JSX.Element>> = {
  mic: MIC,
  mic_off: (
    <>
      {MIC}
      <path d="M4 4l16 16" />
    </>
  ),
  speaker: <path d="M4 9h4l5-4v14l-5-4H4zM16.5 8.5a5 5 0 010 7M19 6a8.5 8.5 0 010 12" />,
  expand: <path d="M14 4h6v6M10 20H4v-6M20 4l-7 7M4 20l7-7" />,
  minimize: <path d="M5 15h4v4M19 9h-4V5M9 15l-5 5M15 9l5-5" />,
  hangup: <path d="M3 14.5c5-4.7 13-4.7 18 0l-2.4 2.6-3.3-1.4v-2.5a11 11 0 00-6.6 0v2.5l-3.3 1.4z" />,
  refresh: <path d="M20 11a8 8 0 10-2.3 5.7M20 4v7h-7" />,
  close: <path d="M6 6l12 12M18 6L6 18" />,
  loopback: <path d="M3 12h3l2-6 4 12 3-9 2 3h4" />,
};

export function CallIcon({ name, className }: { name: CallIconName; className?: string }): JSX.Element {
  return (
    <svg
      class={className}
      data-icon={name}
      width="1em"
      height="1em"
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
