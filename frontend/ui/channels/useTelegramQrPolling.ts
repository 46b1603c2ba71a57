// While the drawer is open on an online agent, a Telegram QR login in
// progress is polled so the agent reports when the phone has scanned it.
import { useEffect, useRef } from "preact/hooks";
import type { ChannelAccount } from "../snapshot";

export const TELEGRAM_POLL_INTERVAL_MS = 2_000;

export function pendingTelegramLoginId(accounts: readonly ChannelAccount[]): string | undefined {
  return accounts.find((account) => account.kind === "telegram" && account.status === "pending_qr")?.id;
}

export function useTelegramQrPolling(
  open: boolean,
  online: boolean,
  accounts: readonly ChannelAccount[],
  poll: (loginId: string) => unknown,
): void {
  const loginId = open && online ? pendingTelegramLoginId(accounts) : undefined;
  const latestPoll = useRef(poll);
  latestPoll.current = poll;
  useEffect(() => {
    if (loginId === undefined) return undefined;
    const timer = setInterval(() => {
      try {
        latestPoll.current(loginId);
      } catch {
        // The connection went away between two ticks; the next render stops the timer.
      }
    }, TELEGRAM_POLL_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [loginId]);
}
