// Line icons drawn in the text colour: the stand-ins for picture icons that
// fail to load, and the icons of screens that have no picture. Without a size
// they fill the box they are placed in.
import type { JSX } from "preact";

export type LineIconName =
  | "camera"
  | "channels"
  | "chats"
  | "live"
  | "model"
  | "new_chat"
  | "paperclip"
  | "security"
  | "settings"
  | "voice"
  | "sidebar"
  | "chevron_down"
  | "arrow_up"
  | "arrow_down"
  | "plus"
  | "file"
  | "qr"
  | "key"
  | "terminal"
  | "link"
  | "refresh"
  | "spinner"
  | "alert"
  | "lock"
  | "check"
  | "close"
  | "eye"
  | "eye_off"
  | "copy"
  | "clock"
  | "pin"
  | "play"
  | "pause"
  | "inspect"
  | "search"
  | "phone"
  | "laptop"
  | "monitor"
  | "mic_off"
  | "speaker"
  | "expand"
  | "minimize"
  | "hangup"
  | "loopback"
  | "download"
  | "save"
  | "wrap"
  | "table"
  | "image"
  | "markup"
  | "code"
  | "document"
  | "subagent"
  | "fit";

const MICROPHONE = (
  <>
    <rect x="9" y="3" width="6" height="11" rx="3" />
    <path d="M5 11a7 7 0 0014 0M12 18v3" />
  </>
);

// Each drawing on a 24 × 24 grid.
const DRAWINGS: Readonly<Record<LineIconName, JSX.Element>> = {
  camera: (
    <>
      <path d="M4 8h3l2-3h6l2 3h3v11H4z" />
      <circle cx="12" cy="13" r="3.5" />
    </>
  ),
  channels: (
    <>
      <circle cx="6" cy="12" r="2.5" />
      <circle cx="18" cy="6" r="2.5" />
      <circle cx="18" cy="18" r="2.5" />
      <path d="M8.2 10.8l7.6-3.6M8.2 13.2l7.6 3.6" />
    </>
  ),
  chats: <path d="M4 5h16v11H9l-5 4z" />,
  live: <path d="M3 12h2M7 8v8M11 5v14M15 9v6M19 11v2" />,
  model: (
    <>
      <rect x="6" y="6" width="12" height="12" rx="2" />
      <path d="M9 3v3M15 3v3M9 18v3M15 18v3M3 9h3M3 15h3M18 9h3M18 15h3" />
    </>
  ),
  new_chat: <path d="M4 5h10M4 5v15h15v-9M12 12l8-8" />,
  paperclip: <path d="M20 11.5l-7.8 7.8a5 5 0 01-7.1-7.1l8.5-8.5a3.3 3.3 0 014.7 4.7l-8.5 8.5a1.7 1.7 0 01-2.4-2.4l7.8-7.8" />,
  security: <path d="M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6z" />,
  settings: (
    <>
      <circle cx="12" cy="12" r="3" />
      <path d="M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1" />
    </>
  ),
  voice: MICROPHONE,
  sidebar: (
    <>
      <rect x="3" y="4" width="18" height="16" rx="2" />
      <path d="M9 4v16" />
    </>
  ),
  chevron_down: <path d="M6 9l6 6 6-6" />,
  arrow_up: <path d="M12 19V5M6 11l6-6 6 6" />,
  arrow_down: <path d="M12 5v14M6 13l6 6 6-6" />,
  plus: <path d="M12 5v14M5 12h14" />,
  file: <path d="M6 3h8l4 4v14H6zM14 3v4h4" />,
  qr: (
    <>
      <rect x="3" y="3" width="7" height="7" rx="1" />
      <rect x="14" y="3" width="7" height="7" rx="1" />
      <rect x="3" y="14" width="7" height="7" rx="1" />
      <path d="M14 14h3v3h-3zM20 14v1M14 20h1M18 18h3v3h-3z" />
    </>
  ),
  key: (
    <>
      <circle cx="7.5" cy="15.5" r="4.5" />
      <path d="M10.7 12.3L21 2M17 6l3 3M14 9l2 2" />
    </>
  ),
  terminal: <path d="M4 17l6-5-6-5M12 19h8" />,
  link: (
    <>
      <path d="M10 13a5 5 0 007.5.5l3-3a5 5 0 00-7-7l-1.7 1.7" />
      <path d="M14 11a5 5 0 00-7.5-.5l-3 3a5 5 0 007 7l1.7-1.7" />
    </>
  ),
  alert: (
    <>
      <circle cx="12" cy="12" r="9" />
      <path d="M12 7v6M12 16.5v.5" />
    </>
  ),
  eye: (
    <>
      <path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z" />
      <circle cx="12" cy="12" r="3" />
    </>
  ),
  eye_off: <path d="M3 3l18 18M10.6 5.1A10.6 10.6 0 0112 5c6.4 0 10 7 10 7a17 17 0 01-3.2 4.1M6.6 6.6C3.8 8.4 2 12 2 12s3.6 7 10 7a10 10 0 005.4-1.6M9.9 9.9a3 3 0 004.2 4.2" />,
  lock: (
    <>
      <rect x="4" y="11" width="16" height="10" rx="2" />
      <path d="M8 11V7a4 4 0 018 0v4" />
    </>
  ),
  copy: (
    <>
      <rect x="9" y="9" width="11" height="11" rx="2" />
      <path d="M5 15V5a1 1 0 011-1h9" />
    </>
  ),
  check: <path d="M5 12.5l4.5 4.5L19 7" />,
  close: <path d="M6 6l12 12M18 6L6 18" />,
  clock: (
    <>
      <circle cx="12" cy="12" r="8.5" />
      <path d="M12 7.5V12l3 2" />
    </>
  ),
  pin: <path d="M9 4h6M10 4v6l-3 4h10l-3-4V4M12 14v7" />,
  spinner: <path d="M12 3a9 9 0 109 9" />,
  play: <path d="M8 5v14l11-7z" />,
  pause: <path d="M8 5v14M16 5v14" />,
  inspect: <path d="M14 4h6v6M20 4l-8 8M18 14v6H4V6h6" />,
  search: (
    <>
      <circle cx="11" cy="11" r="7" />
      <path d="M20 20l-3.5-3.5" />
    </>
  ),
  phone: (
    <>
      <rect x="7" y="2" width="10" height="20" rx="2" />
      <path d="M11 18h2" />
    </>
  ),
  laptop: (
    <>
      <rect x="5" y="5" width="14" height="10" rx="1.5" />
      <path d="M2 19h20" />
    </>
  ),
  monitor: (
    <>
      <rect x="3" y="4" width="18" height="12" rx="1.5" />
      <path d="M12 16v4M8 20h8" />
    </>
  ),
  download: <path d="M12 4v11M7 10.5l5 5 5-5M5 20h14" />,
  mic_off: (
    <>
      {MICROPHONE}
      <path d="M4 4l16 16" />
    </>
  ),
  speaker: <path d="M4 9h4l5-4v14l-5-4H4zM16.5 8.5a5 5 0 010 7M19 6a8.5 8.5 0 010 12" />,
  expand: <path d="M14 4h6v6M10 20H4v-6M20 4l-7 7M4 20l7-7" />,
  minimize: <path d="M5 15h4v4M19 9h-4V5M9 15l-5 5M15 9l5-5" />,
  hangup: <path d="M3 14.5c5-4.7 13-4.7 18 0l-2.4 2.6-3.3-1.4v-2.5a11 11 0 00-6.6 0v2.5l-3.3 1.4z" />,
  refresh: <path d="M20 11a8 8 0 10-2.3 5.7M20 4v7h-7" />,
  loopback: <path d="M3 12h3l2-6 4 12 3-9 2 3h4" />,
  save: <path d="M12 4v11M7 10l5 5 5-5M5 20h14" />,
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
  fit: <path d="M4 9V4h5M20 9V4h-5M4 15v5h5M20 15v5h-5" />,
};

export interface LineIconProps {
  name: LineIconName;
  size?: number;
  className?: string;
}

export function LineIcon({ name, size, className }: LineIconProps): JSX.Element {
  const extent = size === undefined ? "100%" : String(size);
  return (
    <svg
      class={className}
      data-icon={name}
      width={extent}
      height={extent}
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
