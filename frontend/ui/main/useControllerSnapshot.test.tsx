// @vitest-environment happy-dom
import { act, cleanup, render } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { DesktopSnapshot } from "../snapshot";
import { useControllerSnapshot, type SnapshotSource } from "./useControllerSnapshot";

afterEach(cleanup);

function snapshotNamed(activeAgentId: string): DesktopSnapshot {
  return {
    booted: false,
    agents: [],
    activeAgentId,
    messagesByAgent: {},
    tasksByAgent: new Map(),
    channelsByAgent: new Map(),
    devicesByAgent: new Map(),
    pickersByAgent: new Map(),
  };
}

function Probe({ source, report }: { source: SnapshotSource; report: (error: unknown) => void }) {
  return <span>{useControllerSnapshot(source, report).activeAgentId}</span>;
}

describe("useControllerSnapshot", () => {
  it("reads the snapshot again once subscribed, so a change before that is shown", () => {
    let current = "first";
    const source: SnapshotSource = {
      getSnapshot: () => snapshotNamed(current),
      // The change lands just before the subscription takes, with no notification.
      subscribe: () => {
        current = "changed";
        return () => undefined;
      },
      boot: () => Promise.resolve(),
    };
    const view = render(<Probe source={source} report={vi.fn()} />);
    expect(view.container.textContent).toBe("changed");
  });

  it("reports a failed boot, but not once the window is gone", async () => {
    let fail!: (error: Error) => void;
    const source: SnapshotSource = {
      getSnapshot: () => snapshotNamed(""),
      subscribe: () => () => undefined,
      boot: () => new Promise<void>((_, reject) => (fail = reject)),
    };
    const report = vi.fn();
    render(<Probe source={source} report={report} />);
    cleanup();
    await act(async () => fail(new Error("late")));
    expect(report).not.toHaveBeenCalled();

    render(<Probe source={source} report={report} />);
    await act(async () => fail(new Error("now")));
    expect(report).toHaveBeenCalledWith(new Error("now"));
  });
});
