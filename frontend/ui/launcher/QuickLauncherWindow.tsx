// The quick launcher window's root. It boots no controller: the agent list and
// every request travel to and from the main window over the launcher channel.
import type { JSX } from "preact";
import { useCallback, useEffect, useState } from "preact/hooks";
import { safeInvoke } from "../hostBridge";
import { APP_LOCKED_ERROR } from "../lock/lockRules";
import { launcherChannel } from "../singletons";
import type { AgentSummary } from "../snapshot";
import { askForAgents, listenForAgents, requestLaunch, type QuickLaunchRequest } from "./launcherChannel";
import { QuickLauncher } from "./QuickLauncher";
import { useSharedAppearance } from "./useSharedAppearance";

export function QuickLauncherWindow(): JSX.Element {
  const [agents, setAgents] = useState<AgentSummary[]>([]);
  const [locked, setLocked] = useState(false);
  const [error, setError] = useState("");
  useSharedAppearance();

  useEffect(() => {
    const stop = listenForAgents(launcherChannel, (listed, lockedNow) => {
      setAgents(listed);
      setLocked(lockedNow);
    });
    askForAgents(launcherChannel);
    return stop;
  }, []);

  const onSubmit = useCallback(async (request: QuickLaunchRequest): Promise<void> => {
    const failure = await requestLaunch(launcherChannel, request);
    setError(failure);
    if (failure) throw new Error(failure);
  }, []);

  const onHide = useCallback((): void => {
    void safeInvoke("hide_quick_launcher");
  }, []);

  return (
    <div class="zun-window" data-window="quick-launcher">
      {/* Locked, the list is empty and nothing can be sent: the person reads why, and the typed text waits. */}
      <QuickLauncher agents={agents} onHide={onHide} onSubmit={onSubmit} alert={locked ? APP_LOCKED_ERROR : error} />
    </div>
  );
}
