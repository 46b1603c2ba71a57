// A call as the root would describe it, for the call screens' tests.
import type { VoiceCallState } from "../../ui/call/voiceCallState";

export function voiceState(overrides: Partial<VoiceCallState> = {}): VoiceCallState {
  return {
    status: "listening",
    mode: "hands-free",
    agentId: "agent-1",
    agentName: "Север",
    muted: false,
    pttActive: false,
    pttHotkey: "Space",
    inputRms: 0,
    outputRms: 0,
    aecEnabled: true,
    durationSec: 0,
    error: null,
    ...overrides,
  };
}
