// Pairing links that reach the running program ("zun://pair?…",
// "zun://connect?…") open the pairing dialog with the link filled in; the
// person still confirms it there. Anything else is ignored.
import { useEffect, useRef } from "preact/hooks";
import { checkPairingDeepLink } from "../desktopSettings";
import { safeListen } from "../hostBridge";

export const DEEP_LINK_EVENT = "zun://deep-link";

export function acceptedPairingLink(payload: unknown): string | null {
  return typeof payload === "string" && checkPairingDeepLink(payload).ok ? payload : null;
}

export function useDeepLinkIntake(onLink: (link: string) => void): void {
  const latest = useRef(onLink);
  latest.current = onLink;
  useEffect(
    () =>
      safeListen<unknown>(DEEP_LINK_EVENT, (payload) => {
        const link = acceptedPairingLink(payload);
        if (link !== null) latest.current(link);
      }),
    [],
  );
}
