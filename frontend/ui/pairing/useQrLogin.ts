// One desktop QR login at a time: a fresh session for every opening, relay or refresh, and one
// attempt on it while its tab is shown. A cancelled attempt leaves no trace on the screen.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { DesktopQrLoginClient, generateQrLoginSession, type PairingTarget, type QrLoginSession } from "../../core";
import type { QrLoginSocket } from "../../core/pairing/qrLogin";
import { explainPairingFailure } from "../failureSentences";
import { failureText } from "./failureText";
import { relayChoice, type RelayChoiceId } from "./relays";

export const QR_LOGIN_TTL_MS = 120_000;

export type QrLoginStatus = "connecting" | "waiting" | "accepted" | "expired" | "error";
export type OpenQrSocket = (url: string) => WebSocket | QrLoginSocket;

export interface QrLoginHandOver {
  onPairedTarget: (target: PairingTarget) => Promise<unknown>;
  onPairedTargets?: ((targets: PairingTarget[]) => Promise<unknown>) | undefined;
  /** Which agents of a hand-over failed and why, once the dialog can no longer show it. */
  onHandOverFailed?: ((text: string) => void) | undefined;
}

export interface QrLoginOptions extends QrLoginHandOver {
  open: boolean;
  shown: boolean;
  deviceName: string;
  openQrSocket?: OpenQrSocket | undefined;
}

export interface QrLoginState {
  relayId: RelayChoiceId;
  chooseRelay: (id: RelayChoiceId) => void;
  refresh: () => void;
  session: QrLoginSession | null;
  status: QrLoginStatus;
  error: string | null;
  remainingMs: number;
}

const RELAY_FAILED = "Ошибка подключения к релею";
const PAIR_FAILED = "Не удалось подключить агента";

export function useQrLogin(options: QrLoginOptions): QrLoginState {
  const { open, shown, deviceName } = options;
  const [relayId, chooseRelay] = useState<RelayChoiceId>("ru");
  const [refreshCount, setRefreshCount] = useState(0);
  const [status, setStatus] = useState<QrLoginStatus>("connecting");
  const [error, setError] = useState<string | null>(null);
  const [now, setNow] = useState(Date.now);
  // The latest callbacks, so that a parent's new closures do not restart a login.
  const latest = useRef(options);
  latest.current = options;

  const session = useMemo(
    () =>
      open
        ? generateQrLoginSession({
            relayUrls: [relayChoice(relayId).url],
            deviceName,
            platform: "desktop",
            ttlMs: QR_LOGIN_TTL_MS,
          })
        : null,
    [open, relayId, deviceName, refreshCount],
  );

  useEffect(() => {
    if (!session) return undefined;
    setNow(Date.now());
    const ticking = setInterval(() => setNow(Date.now()), 1_000);
    return () => clearInterval(ticking);
  }, [session]);

  useEffect(() => {
    if (!open || !shown || !session) return undefined;
    let cancelled = false;
    let socket: QrLoginSocket | null = null;
    setStatus("connecting");
    setError(null);

    const openSocket = (url: string): QrLoginSocket => {
      const opener = latest.current.openQrSocket;
      const opened = (opener ? opener(url) : new WebSocket(url)) as QrLoginSocket;
      socket = opened;
      const before = opened.onopen;
      opened.onopen = (event) => {
        if (!cancelled) setStatus("waiting");
        before?.call(opened, event);
      };
      return opened;
    };
    const fail = (failure: unknown) => {
      if (cancelled) return;
      const text = failureText(failure, RELAY_FAILED);
      setError(text);
      setStatus(text.includes("истёк") ? "expired" : "error");
    };

    DesktopQrLoginClient(session, openSocket).then((targets) => {
      if (cancelled) return;
      setStatus("accepted");
      // The hand-over goes on when the dialog closes meanwhile (the first
      // success closes it); its failures then go to the caller.
      handOver(targets, latest.current).catch((failure: unknown) => {
        if (cancelled) latest.current.onHandOverFailed?.(failureText(failure, PAIR_FAILED));
        else fail(failure);
      });
    }, fail);

    return () => {
      cancelled = true;
      releaseSocket(socket);
    };
  }, [open, shown, session]);

  // Until the first tick after a new session the clock may lag behind the session's start.
  const sessionStart = session ? session.exp - QR_LOGIN_TTL_MS : now;
  const remainingMs = session ? Math.max(0, session.exp - Math.max(now, sessionStart)) : 0;
  return {
    relayId,
    chooseRelay,
    refresh: () => setRefreshCount((count) => count + 1),
    session,
    status,
    error,
    remainingMs,
  };
}

/** Pairs every agent in turn; one failure does not keep the others from pairing. */
async function handOver(targets: PairingTarget[], to: QrLoginHandOver): Promise<void> {
  if (targets.length === 0) return;
  if (to.onPairedTargets) {
    await to.onPairedTargets(targets);
    return;
  }
  const failures: string[] = [];
  for (const [index, target] of targets.entries()) {
    try {
      await to.onPairedTarget(target);
    } catch (failure) {
      // Several agents' reasons share one line, so each is its sentence alone.
      const reason = explainPairingFailure(failureText(failure, PAIR_FAILED)).sentence;
      failures.push(targets.length === 1 ? reason : `${target.agentName?.trim() || `Агент ${index + 1}`}: ${reason}`);
    }
  }
  if (failures.length > 0) throw new Error(failures.join("; "));
}

function releaseSocket(socket: QrLoginSocket | null): void {
  if (!socket) return;
  const settleClient = socket.onclose;
  socket.onopen = socket.onmessage = socket.onerror = socket.onclose = null;
  try {
    socket.close();
  } catch {
    // Already closed or never opened: nothing left to release.
  }
  // The login client learns of the close too, so it drops its expiry timer and the session's key
  // now rather than when the code would have expired; its outcome is ignored.
  settleClient?.call(socket, { code: 1000 });
}
