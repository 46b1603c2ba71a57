// The call screens' controls reach the audio engine first and the call after:
// the engine command is awaited, and the callback runs whether it worked or
// not (a failure is only logged), so muting, hanging up, barge-in and
// push-to-talk always act on the call.
import { safeInvoke } from "../hostBridge";

export async function engineThen(command: string, args: Record<string, unknown> | undefined, then: () => void): Promise<void> {
  await safeInvoke(command, args);
  then();
}

export const setMutedThen = (muted: boolean, then: () => void): Promise<void> =>
  engineThen("audio_set_muted", { muted }, then);

export const hangUpThen = (then: () => void): Promise<void> => engineThen("audio_stop", undefined, then);

export const bargeInThen = (then: () => void): Promise<void> => engineThen("audio_flush_playback", undefined, then);

export const setPttThen = (active: boolean, then: () => void): Promise<void> =>
  engineThen("audio_set_ptt", { active }, then);
