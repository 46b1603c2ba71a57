// The appearance contract the screens build on, as data: token values per
// theme, the interface fonts, the stacking order and the class vocabulary.
// Both the style-sheet test and the browser test compare against these.

export const THEME_IDS = ["warm-dark", "light", "vice-sunset"] as const;
export type ThemeId = (typeof THEME_IDS)[number];

export const BASE_TOKENS: Record<string, string> = {
  "--zun-font-ui": '"Inter", -apple-system, BlinkMacSystemFont, "SF Pro Text", "Segoe UI", Roboto, sans-serif',
  "--zun-font-mono": '"JetBrains Mono", "SF Mono", ui-monospace, Menlo, Monaco, Consolas, monospace',
  "--zun-ok": "#3DDC84",
  "--zun-caution": "#E5B922",
  "--zun-warn": "#FF6255",
  "--zun-radius-sm": "10px",
  "--zun-radius-md": "14px",
  "--zun-radius-lg": "18px",
  "--zun-radius-xl": "22px",
  "--zun-transition": ".16s cubic-bezier(.22, 1, .36, 1)",
  "--zun-reading-column": "1000px",
};

export const FONT_CHOICES: Record<string, string> = {
  system: '-apple-system, BlinkMacSystemFont, "SF Pro Text", "Segoe UI", Roboto, Helvetica, Arial, sans-serif',
  onest: '"Onest", "Inter", -apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif',
  inter: '"Inter", -apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif',
  literata: '"Literata", Georgia, "Times New Roman", serif',
  "jetbrains-mono": '"JetBrains Mono", "SF Mono", ui-monospace, Menlo, Consolas, monospace',
};

// One row per property: warm-dark, light, vice-sunset; null: the theme keeps the base value.
const THEME_ROWS: ReadonlyArray<readonly [string, string | null, string | null, string | null]> = [
  ["color-scheme", "dark", "light", "dark"],
  ["--zun-bg", "#0B0B0F", "#DCEAD4", "#140B20"],
  [
    "--zun-bg-layer",
    "radial-gradient(960px 640px at 18% -10%, rgba(232, 162, 91, .14), transparent 60%), radial-gradient(760px 580px at 88% 110%, rgba(59, 107, 255, .13), transparent 62%), #0B0B0F",
    "radial-gradient(900px 640px at 14% -6%, rgba(255, 255, 255, .68), transparent 62%), radial-gradient(800px 580px at 88% 106%, rgba(188, 214, 178, .55), transparent 60%), #DCEAD4",
    "linear-gradient(180deg, rgba(16, 8, 28, .56) 0%, rgba(13, 7, 24, .72) 100%), url(/assets/backgrounds/vice-dark.png) center / cover no-repeat fixed",
  ],
  ["--zun-accent", "#E8A25B", "#8B5727", "#FF6B9E"],
  ["--zun-accent-2", "#C9803C", "#A66326", "#FFB36B"],
  ["--zun-accent-soft", "rgba(232, 162, 91, .16)", "rgba(201, 128, 60, .14)", "rgba(255, 107, 158, .2)"],
  ["--zun-accent-ring", "rgba(232, 162, 91, .45)", "rgba(201, 128, 60, .42)", "rgba(56, 242, 230, .52)"],
  [
    "--zun-user-grad",
    "linear-gradient(135deg, #3B6BFF 0%, #1F45D6 100%)",
    "linear-gradient(135deg, #3B6BFF 0%, #1F45D6 100%)",
    "linear-gradient(135deg, #FF4D97 0%, #7C3AED 100%)",
  ],
  ["--zun-user-text", "#FFFFFF", "#FFFFFF", "#FFFFFF"],
  ["--zun-plate", "rgba(16, 16, 22, .72)", "rgba(255, 255, 255, .94)", "rgba(22, 13, 36, .78)"],
  ["--zun-card", "#15151B", "#FFFFFF", "rgba(26, 15, 42, .86)"],
  ["--zun-card-2", "#1D1D25", "#F2F5F1", "rgba(36, 22, 58, .85)"],
  ["--zun-code-bg", "rgba(10, 10, 15, .82)", "rgba(242, 246, 240, .94)", "rgba(12, 7, 22, .86)"],
  ["--zun-line", "rgba(255, 255, 255, .08)", "rgba(15, 23, 42, .09)", "rgba(255, 158, 206, .16)"],
  ["--zun-glass", "rgba(22, 24, 34, .56)", "rgba(255, 255, 255, .72)", "rgba(25, 13, 42, .56)"],
  ["--zun-glass-sheet", "rgba(18, 18, 26, .82)", "rgba(255, 255, 255, .86)", "rgba(20, 10, 34, .82)"],
  ["--zun-glass-header", "rgba(20, 22, 32, .62)", "rgba(255, 255, 255, .72)", "rgba(24, 12, 40, .62)"],
  ["--zun-glass-border", "rgba(255, 255, 255, .14)", "rgba(255, 255, 255, .84)", "rgba(255, 146, 204, .24)"],
  ["--zun-glass-highlight", "rgba(255, 255, 255, .24)", "rgba(255, 255, 255, .96)", "rgba(56, 242, 230, .34)"],
  ["--zun-glass-bevel", "rgba(0, 0, 0, .55)", "rgba(15, 23, 42, .14)", "rgba(6, 2, 14, .62)"],
  ["--zun-chip", "rgba(255, 255, 255, .09)", "rgba(15, 23, 42, .06)", "rgba(255, 255, 255, .1)"],
  ["--zun-chip-hover", "rgba(255, 255, 255, .15)", "rgba(15, 23, 42, .11)", "rgba(56, 242, 230, .18)"],
  ["--zun-text", "#F2F0EC", "#111418", "#FFF6FA"],
  ["--zun-muted", "#ADADB8", "#525D6B", "#C7B3D6"],
  ["--zun-muted-2", "#9292A0", "#5A6777", "#A28DB4"],
  ["--zun-overlay", "rgba(5, 6, 10, .62)", "rgba(15, 23, 42, .34)", "rgba(8, 3, 18, .66)"],
  ["--zun-shadow", "0 12px 36px rgba(0, 0, 0, .44)", "0 12px 32px rgba(15, 23, 42, .12)", "0 14px 40px rgba(8, 2, 20, .56)"],
  ["--zun-mark-bg", "rgba(232, 162, 91, .34)", "rgba(232, 162, 91, .34)", "rgba(56, 242, 230, .28)"],
  ["--zun-mark-active", "rgba(232, 162, 91, .72)", "rgba(232, 162, 91, .72)", "rgba(255, 107, 158, .72)"],
  // The light ground needs darker tones of the status colours to be read.
  ["--zun-ok", null, "#15743F", null],
  ["--zun-warn", null, "#CC1000", null],
];

// Code and diff colours; null: the theme keeps the default.
const CODE_ROWS: ReadonlyArray<readonly [string, string, string, string | null]> = [
  ["--zun-tok-keyword", "#c792ea", "#7c3aed", "#ff6b9e"],
  ["--zun-tok-string", "#8be9a8", "#0f766e", "#38f2e6"],
  ["--zun-tok-number", "#f7b97e", "#b45309", "#ffb36b"],
  // A comment on the light code ground reads at 4.5:1 or better only a shade darker.
  ["--zun-tok-comment", "#768098", "#586579", "#8c73a2"],
  ["--zun-tok-type", "#7cd4ff", "#0369a1", "#c084fc"],
  ["--zun-tok-operator", "#ff8ea5", "#be123c", "#ff92cc"],
  ["--zun-tok-key", "#e8a25b", "#9a5315", "#ffb36b"],
  ["--zun-tok-variable", "#6be7dc", "#0e7490", "#38f2e6"],
  ["--zun-diff-add-bg", "rgba(61, 220, 132, .14)", "rgba(22, 163, 74, .12)", null],
  ["--zun-diff-add-text", "#7ef2ad", "#15803d", null],
  ["--zun-diff-del-bg", "rgba(255, 91, 77, .15)", "rgba(220, 38, 38, .11)", null],
  ["--zun-diff-del-text", "#ff9c94", "#b91c1c", null],
  ["--zun-diff-hunk-bg", "rgba(124, 212, 255, .12)", "rgba(2, 132, 199, .1)", null],
  ["--zun-diff-hunk-text", "#8cdbff", "#0369a1", null],
];

type Row = readonly [string, ...(string | null)[]];
const column = (rows: readonly Row[], index: number): Record<string, string> =>
  Object.fromEntries(rows.flatMap((row) => (typeof row[index + 1] === "string" ? [[row[0], row[index + 1] as string]] : [])));

/** The colour scheme and the properties of each theme block. */
export const THEME_TOKENS: Record<ThemeId, Record<string, string>> = {
  "warm-dark": column(THEME_ROWS, 0),
  light: column(THEME_ROWS, 1),
  "vice-sunset": column(THEME_ROWS, 2),
};

export const CODE_TOKENS_DEFAULT: Record<string, string> = column(CODE_ROWS, 0);
export const CODE_TOKENS_OVERRIDES: Record<"light" | "vice-sunset", Record<string, string>> = {
  light: column(CODE_ROWS, 1),
  "vice-sunset": column(CODE_ROWS, 2),
};

/** What each theme resolves every code and diff colour to. */
export function codeTokensOf(theme: ThemeId): Record<string, string> {
  return theme === "warm-dark" ? CODE_TOKENS_DEFAULT : { ...CODE_TOKENS_DEFAULT, ...CODE_TOKENS_OVERRIDES[theme] };
}

/** The only z-indexes in the sheet, by the class that sets them. */
export const STACKING: Record<string, number> = {
  "zun-chat-header": 10,
  "zun-sidebar": 15,
  "zun-splitter": 16,
  "zun-rail": 20,
  "zun-search-bar": 25,
  "zun-drop-overlay": 40,
  "zun-context-menu": 80,
  "zun-window-banner": 90,
  "zun-palette-backdrop": 100,
  "zun-voice-pill": 120,
  "zun-voice-backdrop": 130,
  "zun-ps-backdrop": 600,
  "zun-ps-drawer-backdrop": 600,
  "zun-applock-overlay": 950,
};

export const KEYFRAME_NAMES = ["zun-pulse-ring", "zun-blink", "zun-spin", "zun-ps-fade", "zun-ps-slide-in", "zun-ps-shake"];

/** Every class the screens may use, by family. */
export const CLASS_VOCABULARY: readonly string[] = [
  // zun-ins
  "zun-ins-root", "zun-ins-header", "zun-ins-title-row", "zun-ins-title-group", "zun-ins-title",
  "zun-ins-count-pill", "zun-ins-header-actions", "zun-ins-toast", "zun-ins-icon-btn", "zun-ins-artifact-switcher",
  "zun-ins-art-chip", "zun-ins-art-chip-label", "zun-ins-list-more", "zun-ins-tabs", "zun-ins-tab", "zun-ins-tab-badge", "zun-ins-body",
  "zun-ins-pane", "zun-ins-toolbar", "zun-ins-toolbar-meta", "zun-ins-lang-badge", "zun-ins-artifact-name",
  "zun-ins-diff-stats", "zun-ins-sub-badge", "zun-ins-toolbar-actions", "zun-ins-action-btn", "zun-ins-code-scroll",
  "zun-ins-code-lines", "zun-ins-code-line", "zun-ins-line-num", "zun-ins-line-code", "zun-ins-diff-text",
  "zun-ins-diff-table", "zun-ins-diff-ln", "zun-ins-diff-row", "zun-ins-wide-table-wrap", "zun-ins-wide-table",
  "zun-ins-wide-th-idx", "zun-ins-wide-td-idx", "zun-ins-sandbox-banner", "zun-ins-sandbox-stripped",
  "zun-ins-sandbox-wrap", "zun-ins-sandbox-frame", "zun-ins-sandbox-drawn", "zun-ins-sandbox-picture",
  "zun-ins-sandbox-note", "zun-ins-sandbox-not-shown", "zun-ins-sandbox-counts", "zun-ins-sandbox-not-shown-title", "zun-ins-md-preview", "zun-ins-md-h", "zun-ins-md-h1",
  "zun-ins-md-h2", "zun-ins-md-h3", "zun-ins-md-p", "zun-ins-md-quote", "zun-ins-md-list", "zun-ins-md-pre",
  "zun-ins-md-inline-code", "zun-ins-md-link", "zun-ins-md-table-wrap", "zun-ins-zoom-group", "zun-ins-muted-icon",
  "zun-ins-zoom-btn", "zun-ins-image-stage", "zun-ins-image-img", "zun-ins-pdf-wrap", "zun-ins-pdf-frame",
  "zun-ins-filter-bar", "zun-ins-pill-group", "zun-ins-filter-pill", "zun-ins-search-input", "zun-ins-list",
  "zun-ins-card", "zun-ins-card-failure", "zun-ins-card-top", "zun-ins-file-icon", "zun-ins-task-icon", "zun-ins-card-main",
  "zun-ins-card-title", "zun-ins-card-meta", "zun-ins-dir-badge", "zun-ins-sha-badge", "zun-ins-sha-label",
  "zun-ins-card-actions", "zun-ins-task-header", "zun-ins-status-pill", "zun-ins-status-dot", "zun-ins-kind-tag",
  "zun-ins-cron-expr", "zun-ins-task-summary", "zun-ins-empty", "zun-ins-empty-title", "zun-ins-quick-list",
  // zun-voice
  "zun-voice-card", "zun-voice-play-btn", "zun-voice-wave", "zun-voice-bar", "zun-voice-speed", "zun-voice-dur",
  "zun-voice-pill", "zun-voice-pill-wave-btn", "zun-voice-wave-bar", "zun-voice-pill-info", "zun-voice-pill-top",
  "zun-voice-pill-name", "zun-voice-pill-timer", "zun-voice-pill-status", "zun-voice-status-dot",
  "zun-voice-pill-controls", "zun-voice-pill-btn", "zun-voice-pill-mode-btn", "zun-voice-backdrop",
  "zun-voice-modal", "zun-voice-modal-header", "zun-voice-modal-meta", "zun-voice-modal-top-actions",
  "zun-voice-live-tag", "zun-voice-aec-badge", "zun-voice-stage", "zun-voice-orb-wrap", "zun-voice-orb-ring",
  "zun-voice-orb-core", "zun-voice-identity", "zun-voice-agent-title", "zun-voice-status-line", "zun-voice-duration",
  "zun-voice-levels-readout", "zun-voice-error-banner", "zun-voice-segmented", "zun-voice-seg-btn",
  "zun-voice-ptt-hold", "zun-voice-modal-footer", "zun-voice-ctl-btn", "zun-voice-ac-wrap",
  // zun-ql
  "zun-ql-shell", "zun-ql-capsule", "zun-ql-agent-bar", "zun-ql-brand-mark", "zun-ql-agent-pills",
  "zun-ql-agent-pill", "zun-ql-agent-name", "zun-ql-agent-device", "zun-ql-transport-tag", "zun-ql-top-hints", "zun-ql-kbd", "zun-ql-close-btn",
  "zun-ql-input-row", "zun-ql-textarea", "zun-ql-attachments", "zun-ql-att-chip", "zun-ql-att-thumb",
  "zun-ql-att-icon", "zun-ql-att-info", "zun-ql-att-name", "zun-ql-att-size", "zun-ql-att-remove", "zun-ql-footer",
  "zun-ql-tools", "zun-ql-submit-group", "zun-ql-tool-btn", "zun-ql-ptt-btn", "zun-ql-status-note", "zun-ql-alert",
  "zun-ql-ghost-send", "zun-ql-primary-send",
  // zun-ps
  "zun-ps-backdrop", "zun-ps-drawer-backdrop", "zun-ps-modal", "zun-ps-drawer", "zun-ps-header",
  "zun-ps-header-title", "zun-ps-form-footer", "zun-ps-form-actions", "zun-ps-header-subtitle", "zun-ps-header-icon", "zun-ps-close-btn", "zun-ps-body",
  "zun-ps-tabs", "zun-ps-tab", "zun-ps-card", "zun-ps-card-row", "zun-ps-section-title", "zun-ps-muted",
  "zun-ps-btn", "zun-ps-segmented", "zun-ps-seg-btn", "zun-ps-field", "zun-ps-input", "zun-ps-textarea",
  "zun-ps-grid-2", "zun-ps-field-error", "zun-ps-badge", "zun-ps-dot", "zun-ps-alert", "zun-ps-failure-code",
  // zun-ac
  "zun-ac-panel", "zun-ac-header", "zun-ac-title-group", "zun-ac-header-actions", "zun-ac-grid", "zun-ac-mode-row",
  "zun-ac-field", "zun-ac-label", "zun-ac-select", "zun-ac-ptt-row", "zun-ac-meter-box", "zun-ac-meter-head",
  "zun-ac-meter-db", "zun-ac-meter-track", "zun-ac-meter-fill", "zun-ac-test-section", "zun-ac-test-btn",
  "zun-ac-result-card", "zun-ac-mic-card", "zun-ac-result-head", "zun-ac-result-note", "zun-ac-metrics", "zun-ac-metric", "zun-ac-metric-label",
  "zun-ac-metric-val", "zun-ac-quality",
  // zun-composer
  "zun-composer-wrap", "zun-composer", "zun-composer-quote", "zun-composer-quote-text", "zun-composer-attachments",
  "zun-composer-att-pill", "zun-composer-att-name", "zun-composer-att-failure", "zun-composer-textarea", "zun-composer-bar",
  "zun-composer-tools", "zun-composer-hint", "zun-composer-unattached", "zun-composer-unattached-head",
  "zun-composer-unattached-list",
  // zun-rail
  "zun-rail", "zun-rail-brand", "zun-rail-agents", "zun-rail-item", "zun-rail-avatar", "zun-rail-hotkey",
  "zun-rail-transport-dot", "zun-rail-badge", "zun-rail-footer", "zun-rail-action",
  // zun-palette
  "zun-palette-backdrop", "zun-palette-modal", "zun-palette-input-row", "zun-palette-list", "zun-palette-item",
  "zun-palette-item-main", "zun-palette-cat", "zun-palette-title", "zun-palette-sub", "zun-palette-footer",
  // zun-model
  "zun-model-pill", "zun-model-pill-name", "zun-model-search-row", "zun-model-list", "zun-model-item",
  "zun-model-meta", "zun-model-name", "zun-model-sub", "zun-model-footer",
  // zun-tok
  "zun-tok-keyword", "zun-tok-string", "zun-tok-number", "zun-tok-comment", "zun-tok-type", "zun-tok-operator",
  "zun-tok-key", "zun-tok-variable",
  // zun-sidebar
  "zun-sidebar", "zun-sidebar-scrim", "zun-sidebar-top", "zun-sidebar-head", "zun-sidebar-agent-name", "zun-sidebar-search",
  "zun-sidebar-list", "zun-sidebar-section-label",
  // zun-session
  "zun-session-item", "zun-session-row", "zun-session-title", "zun-session-time", "zun-session-preview",
  "zun-session-pin-btn",
  // zun-msg
  "zun-msg-row", "zun-msg-bubble", "zun-msg-meta", "zun-msg-reply-banner", "zun-msg-body", "zun-msg-attachments", "zun-msg-show-all",
  // zun-approval
  "zun-approval-card", "zun-approval-head", "zun-approval-title", "zun-approval-code", "zun-approval-meta",
  "zun-approval-actions",
  // zun-btn
  "zun-btn-new-chat", "zun-btn-new-chat-left", "zun-btn-approve", "zun-btn-always", "zun-btn-deny",
  // zun-header
  "zun-header-left", "zun-header-title-wrap", "zun-header-agent-row", "zun-header-agent-name", "zun-header-actions",
  // zun-md
  "zun-md-link", "zun-md-plain", "zun-md-table-card", "zun-md-table-toolbar", "zun-md-table-scroll", "zun-md-table",
  // zun-clarify
  "zun-clarify-card", "zun-clarify-question", "zun-clarify-choices", "zun-clarify-option", "zun-clarify-num",
  // zun-applock
  "zun-applock-overlay", "zun-applock-card", "zun-applock-notice", "zun-applock-avatar", "zun-applock-pin-input", "zun-applock-biometric",
  // zun-search
  "zun-search-bar", "zun-search-count", "zun-search-nav-btn", "zun-search-mark", "zun-search-scope",
  // zun-chat
  "zun-chat-header", "zun-chat-stream", "zun-chat-empty", "zun-history-loading", "zun-offline-notice",
  // zun-display
  "zun-display-name",
  // zun-icon
  "zun-icon-btn", "zun-icon-preview-strip", "zun-icon-style-grid",
  // zun-code
  "zun-code-card", "zun-code-toolbar", "zun-code-pre",
  // zun-tool
  "zun-tool-progress", "zun-tool-step", "zun-tool-step-detail",
  // zun-qr
  "zun-qr-wrap", "zun-qr-expired-overlay", "zun-qr-layout",
  // zun-att
  "zun-att-image-thumb", "zun-att-still-note", "zun-att-file-chip", "zun-att-file-name", "zun-att-file-reason", "zun-att-file-action", "zun-att-file-retry", "zun-att-progress", "zun-msg-unsent", "zun-msg-unsent-actions", "zun-msg-unsent-btn",
  // zun-context
  "zun-context-menu", "zun-context-item",
  // zun-swatch
  "zun-swatch-row", "zun-swatch",
  // zun-device
  "zun-device-row", "zun-device-confirm-bar", "zun-device-agent", "zun-device-removal",
  // zun-shell
  "zun-shell",
  // zun-window
  "zun-window", "zun-window-banner",
  // zun-kbd
  "zun-kbd",
  // zun-main
  "zun-main",
  // zun-transport
  "zun-transport-pill",
  // zun-reasoning
  "zun-reasoning-tag",
  // zun-inline
  "zun-inline-code",
  // zun-mini
  "zun-mini-btn",
  // zun-drop
  "zun-drop-overlay",
  // zun-send
  "zun-send-btn",
  // zun-splitter
  "zun-splitter",
  // zun-inspector
  "zun-inspector-slot",
  // zun-stream
  "zun-stream-cursor",
  // zun-spin
  "zun-spin",
  // zun-pairing
  "zun-pairing-code-input",
  // zun-wa
  "zun-wa-code-display",
  // zun-provider
  "zun-provider-icon",
  // zun-star
  "zun-star-btn",
  // zun-theme
  "zun-theme-grid",
  // zun-choice
  "zun-choice-card",
  // zun-hotkey
  "zun-hotkey-box",
  "zun-hotkey-note",
  // zun-switch
  "zun-switch",
];
