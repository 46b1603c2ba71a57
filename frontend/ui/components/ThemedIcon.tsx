// A picture icon of the user's icon style, with a line icon standing in when
// the style's folder lacks the picture (or it cannot be decoded).
import type { ComponentChildren, JSX } from "preact";
import { useState } from "preact/hooks";

export const ICON_NAMES = Object.freeze([
  "about",
  "agents",
  "appearance",
  "camera",
  "channels",
  "chats",
  "clipboard",
  "commands",
  "compress",
  "files",
  "hangup",
  "language",
  "live",
  "mail",
  "model",
  "new_chat",
  "notify",
  "paperclip",
  "reasoning",
  "security",
  "send",
  "settings",
  "speaker",
  "stop",
  "telegram",
  "trash",
  "undo",
  "usage",
  "voice",
  "whatsapp",
] as const);

export type IconName = (typeof ICON_NAMES)[number];

export function themedIconPath(iconStyle: string, name: IconName): string {
  return "/assets/" + iconStyle + "/" + name + ".png";
}

export interface ThemedIconProps {
  iconStyle: string;
  name: IconName;
  /** Shown in the picture's place, at the same size, when the picture fails to load. */
  fallback: ComponentChildren;
  size?: number;
  alt?: string;
  /** Defer loading until the picture is about to scroll into view. */
  lazy?: boolean;
}

export function ThemedIcon({ iconStyle, name, fallback, size = 18, alt = "", lazy = false }: ThemedIconProps): JSX.Element {
  const path = themedIconPath(iconStyle, name);
  // Keyed by the path: a new style or name mounts a fresh picture whose
  // failure state starts clear, so the picture is tried again.
  return <IconPicture key={path} path={path} fallback={fallback} size={size} alt={alt} lazy={lazy} />;
}

interface IconPictureProps {
  path: string;
  fallback: ComponentChildren;
  size: number;
  alt: string;
  lazy: boolean;
}

function IconPicture({ path, fallback, size, alt, lazy }: IconPictureProps): JSX.Element {
  const [failed, setFailed] = useState(false);
  if (failed) {
    return (
      <span
        role={alt ? "img" : undefined}
        aria-label={alt || undefined}
        aria-hidden={alt ? undefined : true}
        style={{
          display: "inline-flex",
          alignItems: "center",
          justifyContent: "center",
          width: `${size}px`,
          height: `${size}px`,
          flex: "none",
        }}
      >
        {fallback}
      </span>
    );
  }
  return (
    <img
      src={path}
      alt={alt}
      width={size}
      height={size}
      loading={lazy ? "lazy" : undefined}
      draggable={false}
      style={{ width: `${size}px`, height: `${size}px`, objectFit: "contain", flex: "none" }}
      onError={() => setFailed(true)}
    />
  );
}
