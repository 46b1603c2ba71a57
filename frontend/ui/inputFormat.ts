// Small format and input helpers of the connect dialog, the channels drawer and the lock screen.
import { TICKET_ALPHABET } from "../core/pairing/inputs";

const TICKET_SYMBOL = new RegExp(`[${TICKET_ALPHABET}]`);

/** What the transfer-code field shows: at most 8 ticket symbols, "-" after the fourth. */
export function formatTransferCode(typed: string): string {
  const symbols = Array.from(typed.toUpperCase())
    .filter((char) => TICKET_SYMBOL.test(char))
    .slice(0, 8)
    .join("");
  return dashAfterFour(symbols);
}

/** A WhatsApp pairing code as shown: letters and digits only, upper case, at most 8, "-" after the fourth. */
export function formatWhatsAppCode(code: string): string {
  return dashAfterFour(code.replace(/[^A-Za-z0-9]/g, "").toUpperCase().slice(0, 8));
}

function dashAfterFour(symbols: string): string {
  return symbols.length > 4 ? `${symbols.slice(0, 4)}-${symbols.slice(4)}` : symbols;
}

/** Minutes and seconds left, rounded up: 59,001 ms reads "1:00". */
export function formatCountdown(ms: number): string {
  const seconds = Math.max(0, Math.ceil(ms / 1000)) || 0;
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

export interface PhoneCheck {
  valid: boolean;
  normalized: string;
  error?: string;
}

export function normalizePhone(text: string): PhoneCheck {
  let digits = text.replace(/\D/g, "");
  if (digits.length < 10 || digits.length > 15) {
    return {
      valid: false,
      normalized: "",
      error: "Введите номер в международном формате, например +7 999 123-45-67",
    };
  }
  if (digits.length === 11 && digits.startsWith("8")) digits = `7${digits.slice(1)}`;
  return { valid: true, normalized: `+${digits}` };
}

export function biometricMethodLabel(): string {
  if (typeof navigator === "undefined") return "Touch ID / Windows Hello / Polkit";
  const agent = (navigator.userAgent ?? "").toLowerCase();
  if (agent.includes("mac")) return "Touch ID (macOS)";
  if (agent.includes("win")) return "Windows Hello";
  if (agent.includes("linux")) return "Системная аутентификация Polkit";
  return "Touch ID / Windows Hello / Polkit";
}

export function isTelegramLoginLink(value: unknown): boolean {
  return typeof value === "string" && /^tg:\/\/login\?token=[A-Za-z0-9_-]+={0,2}$/.test(value);
}
