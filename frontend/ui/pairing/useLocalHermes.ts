// Finds the agent host on this computer and pairs it in one step.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { resolveLocalhostPairing, type PairingTarget } from "../../core";
import { failureText } from "./failureText";
import {
  LOCAL_HERMES_NOT_FOUND,
  detectLocalHermesByCommand,
  localHermesProbe,
  localTicketIssuer,
  type DetectLocalHermes,
  type IssueLocalHermesTicket,
  type LocalHermesDetection,
} from "./localHermes";

export interface LocalHermesOptions {
  open: boolean;
  detectLocalHermesFn?: DetectLocalHermes | undefined;
  issueLocalTicketFn?: IssueLocalHermesTicket | undefined;
  onPairedTarget: (target: PairingTarget) => Promise<unknown>;
}

export interface LocalHermesState {
  detection: LocalHermesDetection;
  detecting: boolean;
  busy: boolean;
  error: string | null;
  detect: () => void;
  connect: () => void;
}

export function useLocalHermes(options: LocalHermesOptions): LocalHermesState {
  const [detection, setDetection] = useState<LocalHermesDetection>(LOCAL_HERMES_NOT_FOUND);
  const [detecting, setDetecting] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const latest = useRef(options);
  latest.current = options;
  // Only the newest detection may write its answer: an older, slower one is dropped.
  const detectionRun = useRef(0);

  const detect = useCallback(async () => {
    const run = ++detectionRun.current;
    setDetecting(true);
    setError(null);
    try {
      const custom = latest.current.detectLocalHermesFn;
      const found = custom ? await custom() : await detectLocalHermesByCommand();
      if (run === detectionRun.current) setDetection(found ?? LOCAL_HERMES_NOT_FOUND);
    } catch {
      if (run === detectionRun.current) {
        setDetection(LOCAL_HERMES_NOT_FOUND);
        setError("Не удалось проверить локальный Hermes");
      }
    } finally {
      if (run === detectionRun.current) setDetecting(false);
    }
  }, []);

  useEffect(() => {
    if (options.open) void detect();
  }, [options.open, detect]);

  const connect = async () => {
    setError(null);
    setBusy(true);
    try {
      const { issueLocalTicketFn, onPairedTarget } = latest.current;
      const resolved = await resolveLocalhostPairing(localHermesProbe(detection), localTicketIssuer(issueLocalTicketFn));
      const target =
        detection.agentName && !resolved.agentName ? { ...resolved, agentName: detection.agentName } : resolved;
      await onPairedTarget(target);
    } catch (failure) {
      setError(failureText(failure, "Не удалось подключиться к локальному агенту"));
    } finally {
      setBusy(false);
    }
  };

  return { detection, detecting, busy, error, detect: () => void detect(), connect: () => void connect() };
}
