// Labels and tones of the channels drawer.
import type { ChannelAccount, ChannelApprovalMode } from "../snapshot";

export type ChannelStatus = ChannelAccount["status"];

export interface ChannelStatusBadge {
  label: string;
  /** The tone class, absent for a channel that is off. */
  tone?: "tone-ok" | "tone-accent" | "tone-caution" | "tone-warn";
}

const STATUS_BADGES: Readonly<Record<string, ChannelStatusBadge>> = Object.freeze({
  connected: { label: "Подключён", tone: "tone-ok" },
  pending_qr: { label: "Ожидает QR", tone: "tone-accent" },
  pending_2fa: { label: "Требуется 2FA", tone: "tone-caution" },
  error: { label: "Ошибка", tone: "tone-warn" },
});

const OFF_BADGE: ChannelStatusBadge = Object.freeze({ label: "Отключён" });

export function channelStatusBadge(status: string | undefined): ChannelStatusBadge {
  return status !== undefined && Object.hasOwn(STATUS_BADGES, status) ? STATUS_BADGES[status]! : OFF_BADGE;
}

export interface ChannelApprovalModeOption {
  id: ChannelApprovalMode;
  label: string;
  hint: string;
}

export const CHANNEL_APPROVAL_MODES: readonly ChannelApprovalModeOption[] = Object.freeze([
  { id: "chat", label: "В чате", hint: "Подтверждение карточкой в диалоге" },
  { id: "voice", label: "Голосом", hint: "Подтверждение во время Live Voice" },
  { id: "always", label: "Всегда спрашивать", hint: "Запрашивать подтверждение перед каждой отправкой" },
]);

