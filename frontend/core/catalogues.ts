// Fixed tables the screens share. Rows keep the order in which the screens list them.
import { RELAY_RU_URL, RELAY_SE_URL, UPDATE_MANIFEST_URL as MANIFEST_URL } from "./serviceEndpoints";

export interface ThemeOption {
  id: ThemeId;
  label: string;
  description: string;
  swatches: readonly [string, string, string];
}

export interface FontOption {
  id: UiFontId;
  label: string;
  sample: string;
  cssFamily: string;
}

export interface IconStyleOption {
  /** Also the name of the icon folder. */
  id: IconStyleId;
  label: string;
  description: string;
}

export interface RelayChoice {
  id: RelayChoiceId;
  label: string;
  short: string;
  url: string;
}

export type ThemeId = "warm-dark" | "light" | "vice-sunset";
export type UiFontId = "system" | "onest" | "inter" | "literata" | "jetbrains-mono";
export type IconStyleId =
  | "icons3d"
  | "icons-glass3d-dark"
  | "icons-glass3d-light"
  | "icons-neon-dark"
  | "icons-neon-light"
  | "icons-vice";
export type RelayChoiceId = "ru" | "se";
export type ReasoningLevel = "off" | "low" | "medium" | "high" | "max";

export const THEMES: readonly ThemeOption[] = Object.freeze([
  { id: "warm-dark", label: "Warm Dark", description: "Тёплый янтарь и тёмное стекло", swatches: ["#0B0B0F", "#E8A25B", "#3B6BFF"] },
  { id: "light", label: "Light", description: "Мягкий шалфей #DCEAD4 и белое стекло", swatches: ["#DCEAD4", "#FFFFFF", "#C9803C"] },
  { id: "vice-sunset", label: "Vice Sunset", description: "Неоновый закат поверх vice-dark", swatches: ["#140B20", "#FF6B9E", "#38F2E6"] },
]);

export const UI_FONTS: readonly FontOption[] = Object.freeze([
  {
    id: "system",
    label: "System",
    sample: "Нативный шрифт ОС · AaBb 0123",
    cssFamily: "-apple-system, BlinkMacSystemFont, 'SF Pro Text', 'Segoe UI', Roboto, sans-serif",
  },
  { id: "onest", label: "Onest", sample: "Современный геометрический · AaBb 0123", cssFamily: "'Onest', 'Inter', sans-serif" },
  { id: "inter", label: "Inter", sample: "Чистый интерфейсный гротеск · AaBb 0123", cssFamily: "'Inter', sans-serif" },
  { id: "literata", label: "Literata", sample: "Комфортная книжная антиква · AaBb 0123", cssFamily: "'Literata', Georgia, serif" },
  {
    id: "jetbrains-mono",
    label: "JetBrains Mono",
    sample: "Моноширинный для кода · AaBb 0123",
    cssFamily: "'JetBrains Mono', ui-monospace, monospace",
  },
]);

export const ICON_STYLES: readonly IconStyleOption[] = Object.freeze([
  { id: "icons3d", label: "Classic 3D", description: "Объёмные 3D-иконки" },
  { id: "icons-glass3d-dark", label: "Glass 3D Dark", description: "Тёмное матовое стекло" },
  { id: "icons-glass3d-light", label: "Glass 3D Light", description: "Светлое матовое стекло" },
  { id: "icons-neon-dark", label: "Neon Dark", description: "Неоновое свечение (тёмн.)" },
  { id: "icons-neon-light", label: "Neon Light", description: "Неоновое свечение (светл.)" },
  { id: "icons-vice", label: "Vice", description: "Синтвейв Vice Sunset" },
]);

/** The icons shown in an icon style's preview strip. */
export const ICON_PREVIEW_NAMES = Object.freeze(["chats", "model", "voice", "channels", "security", "settings"] as const);

/** Minutes without activity after which the application locks. */
export const APP_LOCK_TIMEOUT_OPTIONS = Object.freeze([1, 5, 15, 30] as const);

export const REASONING_LEVELS: readonly ReasoningLevel[] = Object.freeze(["off", "low", "medium", "high", "max"] as const);

export const REASONING_LEVEL_LABELS: Readonly<Record<ReasoningLevel, string>> = Object.freeze({
  off: "Выкл",
  low: "Низкий",
  medium: "Средний",
  high: "Высокий",
  max: "Макс",
});

export const MAX_FAVORITE_MODELS = 6;

/** The version the settings drawer shows; the same as the application configuration's. */
export const APP_VERSION = "1.0.0";

export const UPDATE_MANIFEST_URL = MANIFEST_URL;

/** The pairing dialog's relays; the first is the default. */
export const RELAY_CHOICES: readonly RelayChoice[] = Object.freeze([
  { id: "ru", label: "Relay RU", short: "RU", url: RELAY_RU_URL },
  { id: "se", label: "Relay SE", short: "SE", url: RELAY_SE_URL },
]);
