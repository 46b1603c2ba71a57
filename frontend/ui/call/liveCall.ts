// Joins one LiveVoice to one agent's connection and to a sound path: the
// native audio engine through its commands and events, or, when that cannot
// start or outside the desktop shell, the web view's own audio. The page's
// microphone gate (where push-to-talk takes effect) sits here.
import {
  type AudioCaptureFrameEvent,
  type LiveAudioPort,
  type LiveClientFrame,
  type LiveServerFrame,
  type LiveTransport,
  LiveVoice,
  type PcmFrame,
  type PlaybackRendered,
} from "../../core";
import { isDesktopShell, safeInvoke, safeListen } from "../hostBridge";
import { errorMessage } from "../errorText";
import { hostInvoke } from "../hostIpc";
import { base64ToPcm16, pcm16ToBase64 } from "./pcm16";
import { WebAudioIo } from "./webAudioIo";

export const AUDIO_CAPTURE_EVENT = "zun://audio-capture";
export const AUDIO_RENDERED_EVENT = "zun://audio-rendered";

/** What the connection throws for a live frame once its link is down. */
const LINK_GONE: ReadonlySet<string> = new Set(["not_connected", "LIVE_NOT_NEGOTIATED"]);
const STALE_WHEN_LINK_IS_GONE: ReadonlySet<string> = new Set(["live.audio", "live.played"]);

export type LiveCallSocketEvent =
  | { type: "live"; frame: LiveServerFrame }
  | { type: "state"; state: string }
  | { type: string; [member: string]: unknown };

/** How often a call looks at its link. */
export const LINK_LOOK_MS = 1_000;
/**
 * Quiet on the link after which the call asks it for a sign of life. Each
 * answer updates the round trip the window shows (a redraw of the window),
 * so a link that brings the agent's frames is never asked.
 */
export const LINK_QUIET_MS = 3_000;
/** Silence on the link after which the person hears that it is lost: an asked link answers well within it. */
export const LINK_SILENCE_MS = 5_000;

/** The part of an agent's connection that a call uses. */
export interface LiveCallSocket {
  /** Throws when the connection refuses the frame. */
  sendLive(frame: LiveClientFrame): void;
  requestHistory(): void;
  /** Gives up a live start that never got its header. */
  abandonLiveStart?(request: string): void;
  subscribe(listener: (event: LiveCallSocketEvent) => void): () => void;
  /** When the link last brought anything (milliseconds since the epoch; 0: nothing yet). */
  readonly lastIncomingAt?: number;
  /** Asks the link for a sign of life soon. */
  pingNow?(): void;
}

/** The sound path that carries a call: none before audio started and after it stopped. */
export type CallAudioPath = "native" | "web" | null;

export interface LiveVoiceCall {
  /** The agent's device id. */
  id: string;
  voice: LiveVoice;
  /** Ends the call and frees everything, the pool's live-call slot included. */
  stop(): void;
  /** The native engine always runs its echo canceller; the web view's fallback has none of ours. */
  audioPath(): CallAudioPath;
  /** Why the microphone could not be opened at the last start, or null. */
  audioFailure?(): string | null;
}

export interface LiveCallWiring {
  id: string;
  socket: LiveCallSocket;
  /** Gives the pool's one live-call slot back. */
  releaseSlot: () => void;
  onChange: () => void;
  /** Whether the microphone may send at this moment. */
  gate: () => boolean;
  webAudio?: WebAudioIo;
  newChunkId?: () => string;
}

// The web view names its refusal (NotFoundError, NotAllowedError…); the
// engine's own text is kept when the web view gave no name, as outside a
// secure page.
function microphoneFailure(engineFailure: string | null, webFailure: unknown): string {
  const name = (webFailure as { name?: unknown } | null)?.name;
  if (typeof name === "string" && name !== "" && name !== "Error" && name !== "TypeError") return name;
  return engineFailure ?? errorMessage(webFailure);
}

export function createLiveVoiceCall(wiring: LiveCallWiring): LiveVoiceCall {
  const web = wiring.webAudio ?? new WebAudioIo();
  const newChunkId = wiring.newChunkId ?? (() => crypto.randomUUID());
  let mode: CallAudioPath = null;
  let failure: string | null = null;
  let stopped = false;
  let capture: ((frame: PcmFrame) => void) | null = null;
  const kept = new Map<string, () => void>();

  const onCapture = (frame: AudioCaptureFrameEvent): void => {
    if (capture === null || !wiring.gate()) return;
    capture({
      sample_rate: 16000,
      channels: 1,
      encoding: "pcm_s16le",
      samples: base64ToPcm16(frame.pcm16Base64),
      payload: frame.pcm16Base64,
    });
    port.onRouteChange?.({ type: "level", reason: "capture", rms: frame.rms ?? Number.NaN });
  };

  const onRendered = (report: PlaybackRendered): void => {
    const rendered = kept.get(report.chunkId);
    if (rendered === undefined) return;
    kept.delete(report.chunkId);
    if (!report.flushed) rendered();
  };

  const port: LiveAudioPort = {
    available: true,
    async permission() {
      failure = null;
      let engineFailure: string | null = null;
      if (isDesktopShell()) {
        try {
          await hostInvoke("audio_start");
          mode = "native";
        } catch (error) {
          // No device, a busy device: the web view's own audio takes over.
          engineFailure = errorMessage(error);
        }
      }
      if (mode === null) {
        try {
          await web.start(onCapture);
        } catch (error) {
          failure = microphoneFailure(engineFailure, error);
          throw error;
        }
        mode = "web";
      }
      if (stopped) {
        port.release();
        return false;
      }
      return true;
    },
    startCapture(onFrame) {
      capture = onFrame;
    },
    stopCapture() {
      capture = null;
    },
    enqueue(frame, rendered) {
      const chunkId = newChunkId();
      // The agent's chunk arrives as this very text: it goes on as it came.
      const pcm16Base64 = frame.payload ?? pcm16ToBase64(frame.samples);
      kept.set(chunkId, rendered);
      if (mode === "web") {
        web.enqueuePcm24k(chunkId, pcm16Base64, onRendered);
        return;
      }
      hostInvoke("audio_play_pcm24k", { chunkId, pcm16Base64 }).catch(() => voice.end("playback_failed"));
    },
    flush() {
      kept.clear();
      if (mode === "native") void safeInvoke("audio_flush_playback");
      else web.flushPlayback();
    },
    release() {
      capture = null;
      if (mode === "web") void web.stop();
      else if (mode === "native") void safeInvoke("audio_stop");
      mode = null;
    },
  };

  const transport: LiveTransport = {
    send: (frame) => {
      try {
        wiring.socket.sendLive(frame);
      } catch (error) {
        // Microphone audio and playback reports that meet a link already gone
        // would be stale once it is back; the link's own state change holds the call.
        if (STALE_WHEN_LINK_IS_GONE.has(frame.t) && LINK_GONE.has(errorMessage(error))) return;
        throw error;
      }
    },
    history: () => wiring.socket.requestHistory(),
    abandon: (request) => wiring.socket.abandonLiveStart?.(request),
  };

  const voice = new LiveVoice(port, transport);
  voice.onChange = wiring.onChange;

  // A link that stalls stays "connected" until the connection's keep-alive
  // gives it up, which may take half a minute: meanwhile the call asks a quiet
  // link for a sign of life, and says it is lost once it has been silent.
  let linkUp = false;
  const lookAtLink = (): void => {
    const heardAt = wiring.socket.lastIncomingAt;
    if (!linkUp || heardAt === undefined || heardAt <= 0 || voice.state === "idle" || voice.state === "error") return;
    const quiet = Date.now() - heardAt;
    if (quiet >= LINK_QUIET_MS) wiring.socket.pingNow?.();
    if (quiet >= LINK_SILENCE_MS) voice.linkStalled(heardAt);
    else voice.linkHeard();
  };
  const linkLooks = setInterval(lookAtLink, LINK_LOOK_MS);

  const unsubscribe = [
    safeListen<AudioCaptureFrameEvent>(AUDIO_CAPTURE_EVENT, onCapture),
    safeListen<PlaybackRendered>(AUDIO_RENDERED_EVENT, onRendered),
    wiring.socket.subscribe((event) => {
      if (event.type === "live") {
        voice.receive((event as { frame: LiveServerFrame }).frame);
        return;
      }
      if (event.type !== "state") return;
      const state = (event as { state: unknown }).state;
      linkUp = state === "connected";
      if (state === "connected") {
        voice.linkRestored();
      } else {
        voice.linkLost();
        // A connection closed on purpose, or whose pairing ended, does not come back by itself.
        if (state !== "connecting" && state !== "error") voice.end("disconnected");
      }
    }),
  ];

  return {
    id: wiring.id,
    voice,
    stop() {
      if (stopped) return;
      stopped = true;
      clearInterval(linkLooks);
      voice.end("user");
      voice.onChange = null;
      for (const off of unsubscribe) off();
      wiring.releaseSlot();
    },
    audioPath: () => mode,
    audioFailure: () => failure,
  };
}

/** What a call needs from the desktop controller: the agent's connection and the pool's slot. */
export interface LiveCallController {
  socket(agentId: string): unknown;
  readonly pool: { releaseLiveVoice(deviceId: string): void };
}

/**
 * Starts a call with one agent over the controller's connection to it. The
 * caller has already taken the pool's live-call slot; when the agent is not
 * connected the slot is given back before the error goes up.
 */
export function liveVoiceCallFor(
  controller: LiveCallController,
  agent: string,
  onChange: () => void,
  gate: () => boolean,
): LiveVoiceCall {
  const releaseSlot = () => controller.pool.releaseLiveVoice(agent);
  let socket: LiveCallSocket;
  try {
    socket = controller.socket(agent) as LiveCallSocket;
  } catch (error) {
    releaseSlot();
    throw error;
  }
  return createLiveVoiceCall({ id: agent, socket, releaseSlot, onChange, gate });
}
