// The agent host on this computer, as the native core finds it: detection, and a one-time
// ticket issued by the host's control script.
import type { IssueLocalTicket, LocalHermesProbe } from "../../core/pairing/inputs";
import { safeInvoke } from "../hostBridge";

export interface LocalHermesDetection {
  found: boolean;
  zunctlPath: string | null;
  directUrl: string | null;
  agentName: string | null;
  port: number | null;
  source: string;
}

export type LocalTicketResult =
  | { ok: true; deeplink: string; room: string | null; server: string; ticket: string }
  | { ok: false; error: string };

export type DetectLocalHermes = () => Promise<LocalHermesDetection>;
export type IssueLocalHermesTicket = (directOnly: boolean) => Promise<LocalTicketResult>;

export const LOCAL_HERMES_NOT_FOUND: LocalHermesDetection = Object.freeze({
  found: false,
  zunctlPath: null,
  directUrl: null,
  agentName: null,
  port: null,
  source: "none",
});

const TICKET_NOT_ISSUED = "Не удалось выпустить локальный билет через zunctl.py";

/** Outside the desktop shell, and when the core answers nothing, nothing is found. */
export async function detectLocalHermesByCommand(): Promise<LocalHermesDetection> {
  const answer = await safeInvoke<LocalHermesDetection | null>("detect_local_hermes", undefined, LOCAL_HERMES_NOT_FOUND);
  return answer ?? LOCAL_HERMES_NOT_FOUND;
}

export async function issueLocalHermesTicketByCommand(directOnly: boolean): Promise<LocalTicketResult | undefined> {
  return safeInvoke<LocalTicketResult>("issue_local_hermes_ticket", { directOnly });
}

/** Worth a connect attempt: something of the host was seen, an open port or its control script. */
export function localHermesProbe(detection: LocalHermesDetection): LocalHermesProbe {
  const seen = Boolean(detection.directUrl) || (detection.port ?? null) !== null || Boolean(detection.zunctlPath);
  return { reachable: detection.found === true && seen };
}

export function localTicketIssuer(
  issue: (directOnly: boolean) => Promise<LocalTicketResult | null | undefined> = issueLocalHermesTicketByCommand,
): IssueLocalTicket {
  return async ({ directOnly }) => {
    const answer = (await issue(directOnly)) as Partial<Record<string, unknown>> | null | undefined;
    if (!answer || answer.ok !== true || !answer.ticket) {
      const error = answer?.error;
      throw new Error(typeof error === "string" && error !== "" ? error : TICKET_NOT_ISSUED);
    }
    return { ticket: answer.ticket, server: answer.server, link: answer.deeplink };
  };
}
