// The controller's snapshot and the controller's boot. Notifications come in
// bursts (a flood of agent messages): the snapshot is read and rendered again
// at most once per frame. It is read again right after subscribing, so a
// change between the first render and the subscription is not lost.
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import type { DesktopController } from "../desktopController";
import type { DesktopSnapshot } from "../snapshot";
import { frameBatch } from "./frameBatch";

export type SnapshotSource = Pick<DesktopController, "getSnapshot" | "subscribe" | "boot">;

export function useControllerSnapshot(controller: SnapshotSource, reportBootFailure: (error: unknown) => void): DesktopSnapshot {
  const [snapshot, setSnapshot] = useState(() => controller.getSnapshot());
  const report = useRef(reportBootFailure);
  report.current = reportBootFailure;
  // A layout effect: its cleanup runs as the window goes, not after a paint,
  // so a boot failure that lands later finds it gone.
  useLayoutEffect(() => {
    let mounted = true;
    const batch = frameBatch(() => {
      if (mounted) setSnapshot(controller.getSnapshot());
    });
    const off = controller.subscribe(() => batch.request());
    setSnapshot(controller.getSnapshot());
    controller.boot().catch((error: unknown) => {
      if (mounted) report.current(error);
    });
    return () => {
      mounted = false;
      off();
      batch.cancel();
    };
  }, [controller]);
  return snapshot;
}
