// The main window's side of the launcher channel: the quick launcher lists the
// agents it gets from here and hands every request here to be sent. The list
// is posted again only when what it would show changed.
import { useEffect, useRef } from "preact/hooks";
import { serveLauncherChannel, type LauncherPort, type LauncherService, type QuickLaunchRequest } from "../launcher/launcherChannel";
import type { OutgoingMessage } from "../outgoing";
import type { AgentSummary } from "../snapshot";

export interface LauncherSource {
  agents(): AgentSummary[];
  isLocked(): boolean;
  send(message: OutgoingMessage): Promise<void>;
  /** The agent's current session key, empty when it has none. */
  sessionOf(agentId: string): string;
  /** Makes the agent the one the window shows. */
  show(agentId: string): void;
}

export function launchMessage(request: QuickLaunchRequest, sessionId: string): OutgoingMessage {
  return { agentId: request.agentId, sessionId, text: request.text, attachments: request.attachments, replyTo: null };
}

const listed = (agents: readonly AgentSummary[], locked: boolean): string => JSON.stringify({ locked, agents: locked ? [] : agents });

export function useLauncherService(
  channel: LauncherPort,
  source: LauncherSource,
  agents: readonly AgentSummary[],
  locked: boolean,
): void {
  const sourceRef = useRef(source);
  sourceRef.current = source;
  const service = useRef<LauncherService | null>(null);
  const posted = useRef("");

  useEffect(() => {
    const current = (): LauncherSource => sourceRef.current;
    posted.current = listed(current().agents(), current().isLocked());
    const served = serveLauncherChannel(channel, {
      agents: () => current().agents(),
      isLocked: () => current().isLocked(),
      send: async (request) => {
        await current().send(launchMessage(request, current().sessionOf(request.agentId)));
        // The launcher raises this window next: it opens on the agent that got the task.
        if (!request.hideAfterSend) current().show(request.agentId);
      },
    });
    service.current = served;
    return () => {
      served.stop();
      service.current = null;
    };
  }, [channel]);

  useEffect(() => {
    const content = listed(agents, locked);
    if (content === posted.current) return;
    posted.current = content;
    service.current?.publishAgents();
  }, [agents, locked]);
}
