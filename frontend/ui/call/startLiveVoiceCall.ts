// The main window's entry for a call: the window-wide controller's connection
// to the agent and its pool's live-call slot.
import { desktopController } from "../singletons";
import { type LiveVoiceCall, liveVoiceCallFor } from "./liveCall";

export function startLiveVoiceCall(agent: string, onChange: () => void, gate: () => boolean): LiveVoiceCall {
  return liveVoiceCallFor(desktopController, agent, onChange, gate);
}
