// The controller's snapshot, replaced on every notification, and the
// controller's boot. The snapshot is read again right after subscribing, so a
// change between the first render and the subscription is not lost.
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import type { DesktopController } from "../desktopController";
import type { DesktopSnapshot } from "../snapshot";

export type SnapshotSource = Pick<DesktopController, "getSnapshot" | "subscribe" | "boot">;

export function useControllerSnapshot(controller: SnapshotSource, reportBootFailure: (error: unknown) => void): DesktopSnapshot {
  const [snapshot, setSnapshot] = useState(() => controller.getSnapshot());
  const report = useRef(reportBootFailure);
  report.current = reportBootFailure;
  // A layout effect: its cleanup runs as the window goes, not after a paint,
  // so a boot failure that lands later finds it gone.
  useLayoutEffect(() => {
    let mounted = true;
    const off = controller.subscribe(() => setSnapshot(controller.getSnapshot()));
    setSnapshot(controller.getSnapshot());
    controller.boot().catch((error: unknown) => {
      if (mounted) report.current(error);
    });
    return () => {
      mounted = false;
      off();
    };
  }, [controller]);
  return snapshot;
}
