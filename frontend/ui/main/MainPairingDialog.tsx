// The pairing dialog as the main window shows it. A pairing may finish after
// its dialog was closed or replaced by a newer one (a second link): it then
// closes nothing, and a failure it meets goes to the banner, since no dialog
// is left to show it.
import type { JSX } from "preact";
import type { PairingTarget } from "../../core";
import { ConnectAgentDialog } from "../pairing/ConnectAgentDialog";
import type { PairedAgents } from "../pairing/LinkTab";
import type { OverlayControl, OverlayState } from "./overlay";
import { memo } from "../components/memo";

export interface MainPairingDialogProps {
  state: OverlayState;
  control: OverlayControl;
  pairTarget(target: PairingTarget): Promise<unknown>;
  report(error: unknown): void;
  /** A pairing closed the dialog. */
  onPaired(): void;
  pairedAgents?: PairedAgents;
}

export const MainPairingDialog = memo(function MainPairingDialog({ state, control, pairTarget, report, onPaired, pairedAgents }: MainPairingDialogProps): JSX.Element | null {
  if (state.overlay !== "pair") return null;
  const { dialogId, pendingLink } = state;
  const handOver = async (target: PairingTarget): Promise<void> => {
    try {
      await pairTarget(target);
    } catch (error) {
      if (!control.isPairingShown(dialogId)) report(error);
      throw error;
    }
    if (!control.isPairingShown(dialogId)) return;
    control.close();
    onPaired();
  };
  return (
    <ConnectAgentDialog
      key={dialogId}
      initialMode={pendingLink ? "link" : "qr"}
      initialLink={pendingLink}
      onClose={control.close}
      onPairedTarget={handOver}
      onHandOverFailed={(text) => report(new Error(text))}
      pairedAgents={
        pairedAgents && {
          find: pairedAgents.find,
          reconnect: (agentId) => {
            pairedAgents.reconnect(agentId);
            control.close();
            onPaired();
          },
        }
      }
    />
  );
});
