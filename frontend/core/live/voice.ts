// The client side of one live voice call with one agent: user actions and the
// agent's live frames drive a state machine that sends frames through the
// transport and starts, stops and feeds audio through the port. No window, no
// I/O of its own; the call screens read its fields after every change notice.

import {
  INPUT_FORMAT,
  type LiveClientFrame,
  type LiveHeader,
  type LiveServerFrame,
  type LiveStateFrame,
} from "./frames";
import { LiveLifecycle } from "./lifecycle";
import { type PcmFrame, encodePCM, validatePCM } from "./pcm";
import { LivePlayback, type LivePlaybackPort } from "./playback";

export type LiveVoiceState =
  | "idle"
  | "connecting"
  | "ready"
  | "listening"
  | "speaking"
  | "muted"
  | "reconnecting"
  | "closing"
  | "error";

export type LiveEndReason =
  | "user"
  | "restart"
  | "setup_timeout"
  | "route_change"
  | "wrong_conversation"
  | "server_error"
  | "audio_failure"
  | "capture_format"
  | "audio_capture_failed"
  | "disconnected"
  | "playback_failed"
  | (string & {});

export interface LiveStartOptions {
  /** The agent is the active agent. */
  current: boolean;
  /** The window is in the foreground. */
  foreground: boolean;
  /** The features of the agent's welcome. */
  features: readonly string[];
  /** The call's request id. */
  request: string;
  conversation?: string;
  locale_hint?: string;
  voice_name?: string;
}

export type AudioRouteEvent =
  | {
      type: "level";
      rms?: number;
      reason?: string;
      tapCallbacks?: number;
      engineRunning?: unknown;
      sampleRate?: number;
      channels?: number;
      aecActive?: boolean;
    }
  | { type: "route"; [member: string]: unknown }
  | { type: "interruption"; phase: string }
  | { type: string; reason?: string; [member: string]: unknown };

export interface AudioDiag {
  engineRunning: boolean;
  tapCallbacks: number;
  sampleRate: number;
  channels: number;
  aecActive: boolean;
}

export interface LiveAudioPort extends LivePlaybackPort {
  available: boolean;
  /** Acquires and starts audio; false (or a rejection) when refused. */
  permission(): Promise<boolean>;
  startCapture(onFrame: (frame: PcmFrame) => void): void;
  stopCapture(): void;
  /** Stops audio. */
  release(): void;
  /** Set by the controller. */
  onRouteChange?: ((event: AudioRouteEvent) => void) | undefined;
}

export interface LiveTransport {
  /** Throws when the connection refuses the frame. */
  send(frame: LiveClientFrame): void;
  /** Asks the connection for the chat history. */
  history(): void;
  /**
   * Tells the connection that a call's setup was given up, so its own live
   * state does not keep refusing new calls or blocking the agent's chat.
   */
  abandon?(request: string): void;
}

export const LIVE_SETUP_TIMEOUT_MS = 15_000;
/**
 * How long a call holds for its agent's connection to come back. A link back
 * within this picks the conversation up again; past it the person is better
 * served by a call that says it broke than by one that waits on. The
 * connection tries again after 1, 2, 4, 8 and 16 s (each ±20 %), so a relay
 * away for fifteen seconds is found again between 25 and 37 s after the loss,
 * and its handshake follows: the wait covers that try and gives up before the
 * next one, 30 s later.
 */
export const LIVE_LINK_WAIT_MS = 45_000;
/** The call gave up waiting for the agent's connection. */
export const LIVE_LINK_LOST = "LIVE_LINK_LOST";
export const TASK_DISPLAY_MS = 2_500;
const MAX_CANCELLED = 128;
const TASK_STATES = new Set(["task_running", "task_queued", "task_awaiting_approval", "task_done", "task_failed"]);

type Role = "user" | "assistant";

// Both meters share one scale, so the person's voice and the agent's read alike.
function meterLevel(rms: unknown): number {
  const value = typeof rms === "number" && Number.isFinite(rms) ? rms : 0;
  return Math.min(1, Math.max(0, value * 8));
}

function messageOf(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === "string" && error) return error;
  return fallback;
}

export class LiveVoice {
  state: LiveVoiceState = "idle";
  error = "";
  /** Why the last call ended when it did not end at the person's word; empty otherwise. */
  endReason: LiveEndReason | "" = "";
  muted = false;
  serverMuted = false;
  partial = "";
  captionText = "";
  captionRole: Role | null = null;
  startedAtMs: number | null = null;
  route: AudioRouteEvent | null = null;
  interrupted = false;
  audioDiag: AudioDiag | null = null;
  inputLevel = 0;
  /** The level of the agent's audio being heard, on the input meter's scale. */
  outputLevel = 0;
  /**
   * When the agent's link was last heard working, while it is lost (gone
   * silent or down) and being re-established; null while it works.
   */
  linkLostAtMs: number | null = null;
  txFrames = 0;
  rxFrames = 0;
  hermesTaskStatus: string | null = null;
  hermesTaskDetail: string | null = null;
  activeTasks = 0;
  queuedTasks = 0;
  awaitingApproval = false;
  onChange: (() => void) | null = null;

  header: LiveHeader | null = null;
  readonly lifecycle = new LiveLifecycle();
  request = "";
  conversation: string | null = null;
  private queuedStart: LiveStartOptions | null = null;
  private pendingStart: LiveStartOptions | null = null;
  private readonly cancelled: string[] = [];
  private seq = 0;
  private token = 0;
  private foreground = true;
  private setup: ReturnType<typeof setTimeout> | null = null;
  private linkWait: ReturnType<typeof setTimeout> | null = null;
  private taskTimer: ReturnType<typeof setTimeout> | null = null;
  private generation = 0;
  private response = "";
  private revisions: Record<Role, number> = { user: 0, assistant: 0 };
  private cleanupError = "";
  private readonly playback: LivePlayback;
  /** How the call was started, to start it again on a link that came back. */
  private startOptions: LiveStartOptions | null = null;
  /** The agent's connection went down under the call and is coming back. */
  private awaitingLink = false;
  private linkStarts = 0;

  constructor(
    private readonly audio: LiveAudioPort,
    private readonly transport: LiveTransport,
  ) {
    this.playback = new LivePlayback(
      audio,
      (ack) => {
        if (this.header === null) return;
        this.send({ t: "live.played", ...this.header, ...ack });
      },
      () => this.heardChanged(),
    );
    audio.onRouteChange = (event) => this.routeChange(event);
  }

  async start(options: LiveStartOptions): Promise<void> {
    if (!this.foreground || this.cleanupError || this.pendingStart !== null) return;
    if (this.lifecycle.closing) {
      await this.startBehindClosingSession(options);
      return;
    }
    if (this.state !== "idle" && this.state !== "error") return;
    if (!this.startable(options, false)) {
      this.fail("LIVE_UNAVAILABLE");
      return;
    }
    if (!this.audio.available) {
      this.fail("AUDIO_BLOCKED");
      return;
    }
    this.end("restart");
    if (this.cleanupError) return;

    this.token += 1;
    const token = this.token;
    this.state = "connecting";
    this.error = "";
    this.foreground = true;
    this.startOptions = options;
    this.linkStarts = 0;
    this.request = options.request;
    this.conversation = options.conversation ?? null;
    this.notify();

    this.pendingStart = options;
    const granted = await this.askPermission();
    if (this.pendingStart === options) this.pendingStart = null;
    if (token !== this.token) return;
    if (!granted) {
      this.fail("PERMISSION_DENIED");
      return;
    }
    this.lifecycle.start(this.request, this.conversation);
    if (!this.sendStart(options)) return;
    if (this.state === "connecting") this.armSetupTimer();
  }

  receive(frame: LiveServerFrame): void {
    if (frame.t === "live.ready" && this.cancelled.includes(frame.request_id)) {
      try {
        this.transport.send({
          t: "live.stop",
          v: 1,
          live_session_id: frame.live_session_id,
          connection_epoch: frame.connection_epoch,
          request_id: `${frame.request_id}-cancel`,
          reason: "cancelled_setup",
        });
      } catch {
        // The abandoned session ends with the connection in any case.
      }
      return;
    }
    if (this.lifecycle.closing) {
      this.receiveWhileClosing(frame);
      return;
    }
    if (this.state === "idle" || this.state === "error") return;

    const verdict = this.lifecycle.receive(frame);
    if (verdict === "ignore") return;
    if (verdict === "ownership") {
      this.end("wrong_conversation");
      this.fail("LIVE_OWNERSHIP");
      return;
    }
    if (frame.t === "live.error") {
      this.header = null;
      this.end("server_error");
      this.fail(frame.reason);
      return;
    }
    if (frame.t === "live.closed") {
      this.header = null;
      this.end(frame.reason);
      return;
    }
    if (frame.t === "live.ready") {
      this.ready(frame);
      return;
    }

    const epoch = frame.generation_epoch;
    const response = frame.response_id;
    if (typeof epoch === "number" && typeof response === "string" && response !== "" && epoch > this.generation) {
      this.generation = epoch;
      this.response = response;
      this.revisions = { user: 0, assistant: 0 };
    }

    try {
      this.byType(frame);
    } catch (error) {
      this.end("audio_failure");
      this.fail(messageOf(error, "AUDIO_ERROR"));
      return;
    }
    this.notify();
  }

  mute(value: boolean): void {
    this.muted = value;
    if (value) {
      this.inputLevel = 0;
      this.audio.stopCapture();
    }
    if (this.header !== null && this.state !== "reconnecting" && this.state !== "error") {
      if (this.sendMute()) {
        if (value) this.state = "muted";
        else this.startCapture();
      }
    }
    this.notify();
  }

  /** Barge-in: the user speaks over the agent. */
  interrupt(): void {
    const generation = this.playback.current();
    this.playback.flush();
    if (generation !== null && this.header !== null && this.state !== "reconnecting") {
      this.send({ t: "live.interrupt", ...this.header, ...generation, reason: "local_speech" });
    }
  }

  /**
   * The agent's connection went down and is trying to come back. The call
   * holds as it does while the agent reconnects its own side: capture
   * stops, queued audio is dropped, nothing is sent. Its session went with
   * the link, so no stop is owed for it.
   */
  linkLost(): void {
    if (this.state === "idle" || this.state === "error" || this.awaitingLink) return;
    const lostAt = this.linkLostAtMs ?? Date.now();
    if (this.lifecycle.closing) {
      // The stop asked for ended with the link.
      this.queuedStart = null;
      this.lifecycle.end();
      this.state = this.cleanupError ? "error" : "idle";
      this.notify();
      return;
    }
    this.awaitingLink = true;
    this.header = null;
    this.serverMuted = false;
    this.lifecycle.end();
    this.clearSetupTimer();
    this.reconnectFence();
    this.giveUpOnLinkFrom(lostAt);
    this.notify();
  }

  /**
   * The agent's link went silent at `heardAtMs` while the connection still
   * counts it as up. The person hears of it now rather than when the
   * connection gives the link up, and the wait for it counts from then; the
   * call's audio goes on, for the link may wake without breaking.
   */
  linkStalled(heardAtMs: number): void {
    if (this.state === "idle" || this.state === "error" || this.lifecycle.closing || this.linkLostAtMs !== null) return;
    this.giveUpOnLinkFrom(heardAtMs);
    this.notify();
  }

  /** The silent link spoke again before the connection gave it up. */
  linkHeard(): void {
    if (this.linkLostAtMs === null || this.awaitingLink) return;
    this.clearLinkWait();
    this.notify();
  }

  /** The connection is back: the held call starts again in its conversation. */
  linkRestored(): void {
    const options = this.startOptions;
    if (!this.awaitingLink || options === null) return;
    this.awaitingLink = false;
    this.clearLinkWait();
    this.linkStarts += 1;
    this.request = `${options.request}-link-${this.linkStarts}`;
    const conversation = this.conversation ?? options.conversation;
    this.lifecycle.start(this.request, conversation ?? null);
    this.state = "connecting";
    const again: LiveStartOptions = { ...options, request: this.request };
    if (conversation !== undefined) again.conversation = conversation;
    if (!this.sendStart(again)) return;
    this.armSetupTimer();
    this.notify();
  }

  end(reason: LiveEndReason = "user"): void {
    this.endReason = reason === "user" || reason === "restart" ? "" : reason;
    this.clearDisplay();
    this.pendingStart = null;
    this.awaitingLink = false;
    this.clearLinkWait();

    if (this.cleanupError && this.header === null) {
      this.token += 1;
      this.queuedStart = null;
      this.clearSetupTimer();
      if (this.cleanup(reason === "user")) {
        this.error = "";
        this.state = this.lifecycle.closing ? "closing" : "idle";
      } else {
        this.state = "error";
      }
      this.notify();
      return;
    }

    if (this.lifecycle.closing) {
      this.token += 1;
      if (this.queuedStart !== null) {
        this.queuedStart = null;
        const header = this.lifecycle.header;
        if (header !== null) {
          this.send({ t: "live.stop", ...header, request_id: `${this.request}-cancel-restart`, reason: "cancel_pending_start" });
        }
      }
      this.notify();
      return;
    }

    if (this.state === "connecting" && this.header === null) this.abandonSetup();

    const header = this.header;
    this.header = null;
    this.token += 1;
    this.clearSetupTimer();
    this.state = "closing";
    if (header !== null) this.lifecycle.stop(header);
    else this.lifecycle.end();
    const released = this.cleanup(reason === "user");
    this.partial = "";
    this.serverMuted = false;
    this.clearTaskStatus();
    this.interrupted = false;
    this.state = !released ? "error" : header !== null ? "closing" : "idle";
    this.notify();

    if (header !== null) {
      try {
        this.transport.send({ t: "live.stop", ...header, request_id: `${this.request}-stop`, reason });
      } catch (error) {
        this.fail(messageOf(error, "LIVE_STOP_FAILED"));
      }
    }
  }

  // ---- start -----------------------------------------------------------------

  private startable(options: LiveStartOptions, withPort: boolean): boolean {
    return (
      options.current &&
      options.foreground &&
      options.features.includes("live_v1") &&
      (!withPort || this.audio.available)
    );
  }

  private async askPermission(): Promise<boolean> {
    try {
      return (await this.audio.permission()) === true;
    } catch {
      return false;
    }
  }

  private async startBehindClosingSession(options: LiveStartOptions): Promise<void> {
    if (this.queuedStart !== null || !this.startable(options, true)) return;
    this.pendingStart = options;
    const token = this.token;
    const granted = await this.askPermission();
    const stillOurs = this.pendingStart === options;
    if (stillOurs) this.pendingStart = null;
    if (token !== this.token || !stillOurs || !this.startable(options, true)) return;
    if (!granted) {
      this.error = "PERMISSION_DENIED";
      this.notify();
      return;
    }
    if (this.lifecycle.closing) {
      this.state = "closing";
      this.queuedStart = options;
    } else {
      if (this.state !== "idle" || this.lifecycle.active) return;
      this.startOptions = options;
      this.linkStarts = 0;
      this.request = options.request;
      this.conversation = options.conversation ?? null;
      this.error = "";
      this.lifecycle.start(this.request, this.conversation);
      this.state = "connecting";
    }
    if (!this.sendStart(options)) {
      this.queuedStart = null;
      return;
    }
    if (this.state === "connecting") this.armSetupTimer();
    this.notify();
  }

  private sendStart(options: LiveStartOptions): boolean {
    return this.send({
      t: "live.start",
      v: 1,
      request_id: options.request,
      audio_caps: { ...INPUT_FORMAT },
      ...(options.locale_hint !== undefined ? { locale_hint: options.locale_hint } : {}),
      ...(options.voice_name !== undefined ? { voice_name: options.voice_name } : {}),
      ...(options.conversation !== undefined ? { requested_conversation_id: options.conversation } : {}),
    });
  }

  private armSetupTimer(): void {
    this.clearSetupTimer();
    this.setup = setTimeout(() => {
      this.setup = null;
      if (this.state !== "connecting") return;
      this.end("setup_timeout");
      this.fail("LIVE_SETUP_TIMEOUT");
    }, LIVE_SETUP_TIMEOUT_MS);
  }

  private clearSetupTimer(): void {
    if (this.setup !== null) clearTimeout(this.setup);
    this.setup = null;
  }

  /** The call ends once its link has been lost for the whole wait, counted from when it was last heard. */
  private giveUpOnLinkFrom(lostAtMs: number): void {
    this.clearLinkWait();
    this.linkLostAtMs = lostAtMs;
    this.linkWait = setTimeout(
      () => {
        this.linkWait = null;
        if (this.linkLostAtMs !== null) this.fail(LIVE_LINK_LOST);
      },
      Math.max(0, lostAtMs + LIVE_LINK_WAIT_MS - Date.now()),
    );
  }

  private clearLinkWait(): void {
    if (this.linkWait !== null) clearTimeout(this.linkWait);
    this.linkWait = null;
    this.linkLostAtMs = null;
  }

  private abandonSetup(): void {
    this.cancelled.push(this.request);
    if (this.cancelled.length > MAX_CANCELLED) this.cancelled.shift();
    try {
      this.transport.abandon?.(this.request);
    } catch {
      // Nothing more to give up.
    }
  }

  // ---- incoming --------------------------------------------------------------

  private receiveWhileClosing(frame: LiveServerFrame): void {
    const verdict = this.lifecycle.receive(frame);
    if (verdict !== "closed" && verdict !== "error") return;
    const queued = this.queuedStart;
    this.queuedStart = null;
    this.lifecycle.end();
    this.state = "idle";
    if (verdict === "error") {
      this.fail(frame.t === "live.error" ? frame.reason : "LIVE_CLOSE_FAILED");
      return;
    }
    if (this.cleanupError) {
      this.state = "error";
    } else if (queued !== null) {
      // Its "live.start" is already with the connection, which sends it now
      // that the old session has closed.
      this.startOptions = queued;
      this.linkStarts = 0;
      this.request = queued.request;
      this.conversation = queued.conversation ?? null;
      this.error = "";
      this.lifecycle.start(this.request, this.conversation);
      this.state = "connecting";
      this.armSetupTimer();
    }
    this.notify();
  }

  private ready(frame: Extract<LiveServerFrame, { t: "live.ready" }>): void {
    const reconnection = this.header !== null;
    this.txFrames = 0;
    this.rxFrames = 0;
    this.startedAtMs ??= Date.now();
    this.clearSetupTimer();
    this.audio.stopCapture();
    this.playback.reset();
    this.header = { v: 1, live_session_id: frame.live_session_id, connection_epoch: frame.connection_epoch };
    this.conversation = frame.conversation_id;
    this.seq = 0;
    this.generation = 0;
    this.response = "";
    this.revisions = { user: 0, assistant: 0 };
    this.partial = "";
    this.state = "ready";
    if ((reconnection || this.muted !== this.serverMuted) && !this.sendMute()) return;
    if (this.muted) this.state = "muted";
    else this.startCapture();
    this.notify();
  }

  private byType(frame: Exclude<LiveServerFrame, { t: "live.ready" | "live.error" | "live.closed" }>): void {
    switch (frame.t) {
      case "live.audio":
        this.rxFrames += 1;
        if (this.interrupted) {
          this.playback.interrupt(frame);
        } else if (this.playback.receive(frame)) {
          if (!this.muted) this.state = "speaking";
          this.outputLevel = meterLevel(this.playback.heardRms());
        }
        break;
      case "live.interrupt":
        this.playback.interrupt(frame);
        if (frame.reason === "provider_reconnect") this.reconnectFence();
        else this.state = this.muted ? "muted" : "listening";
        break;
      case "live.state":
        this.stateFrame(frame);
        break;
      case "live.transcript":
        if (frame.revision > this.revisions[frame.role]) {
          this.revisions[frame.role] = frame.revision;
          this.partial = `[${frame.status} · ${frame.correlation}] ${frame.text}`;
          this.captionText = frame.text;
          this.captionRole = frame.role;
        }
        break;
      case "live.revision":
        this.partial = `[observation · revision ${frame.revision} · ${frame.disposition} · ${frame.input_status} · ${frame.correlation}]`;
        break;
      case "live.ack":
      case "live.receipt":
        // The agent committed turns to the chat: reload it.
        this.transport.history();
        break;
    }
  }

  private stateFrame(frame: LiveStateFrame): void {
    if (TASK_STATES.has(frame.state)) this.taskState(frame);
    if (frame.state === "reconnecting") {
      this.reconnectFence();
    } else if (
      frame.state === "generation_complete" &&
      typeof frame.generation_epoch === "number" &&
      typeof frame.response_id === "string"
    ) {
      this.playback.complete({ generation_epoch: frame.generation_epoch, response_id: frame.response_id });
    } else if (frame.state === "turn_complete") {
      this.state = this.muted ? "muted" : "listening";
    }
    if (frame.gap) this.error = "LIVE_GAP";
  }

  private taskState(frame: LiveStateFrame): void {
    const done = frame.state === "task_done" || frame.state === "task_failed";
    const implied = frame.active_tasks === undefined && (done || frame.state === "task_running");
    this.clearTaskTimer();
    this.activeTasks = frame.active_tasks ?? (implied ? (done ? 0 : 1) : this.activeTasks);
    this.queuedTasks = frame.queued_tasks ?? (implied ? 0 : this.queuedTasks);
    this.awaitingApproval = frame.awaiting_approval === true || frame.state === "task_awaiting_approval";
    this.hermesTaskStatus = frame.state;
    this.hermesTaskDetail = frame.detail ?? null;
    if (!done) return;
    if (this.activeTasks + this.queuedTasks > 0) {
      this.hermesTaskStatus = this.awaitingApproval ? "task_awaiting_approval" : "task_running";
      return;
    }
    this.taskTimer = setTimeout(() => {
      this.taskTimer = null;
      this.hermesTaskStatus = null;
      this.hermesTaskDetail = null;
      this.awaitingApproval = false;
      this.notify();
    }, TASK_DISPLAY_MS);
  }

  private reconnectFence(): void {
    this.token += 1;
    this.audio.stopCapture();
    this.playback.flush();
    // Nothing is heard or sent while the call holds: the meters say so.
    this.inputLevel = 0;
    this.outputLevel = 0;
    this.state = "reconnecting";
  }

  private routeChange(event: AudioRouteEvent): void {
    if (event.type === "level") {
      const level = event as Extract<AudioRouteEvent, { type: "level" }>;
      this.inputLevel = meterLevel(level.rms);
      if (typeof level.tapCallbacks === "number") {
        this.audioDiag = {
          engineRunning: Boolean(level.engineRunning),
          tapCallbacks: level.tapCallbacks,
          sampleRate: typeof level.sampleRate === "number" ? level.sampleRate : 0,
          channels: typeof level.channels === "number" ? level.channels : 0,
          aecActive: level.aecActive !== false,
        };
      }
      this.notify();
      return;
    }
    if (event.type === "route") {
      this.route = event;
      return;
    }
    if (event.type === "interruption") {
      const began = (event as { phase?: unknown }).phase === "began";
      this.interrupted = began;
      if (began) this.interrupt();
      return;
    }
    const given = (event as { reason?: unknown }).reason;
    const reason = typeof given === "string" && given ? given : "AUDIO_ROUTE_CHANGED";
    this.end("route_change");
    this.fail(reason);
  }

  private heardChanged(): void {
    const level = meterLevel(this.playback.heardRms());
    if (level === this.outputLevel) return;
    this.outputLevel = level;
    this.notify();
  }

  // ---- capture -----------------------------------------------------------------

  private startCapture(): void {
    if (this.header === null || this.muted) return;
    const token = this.token;
    try {
      this.audio.startCapture((frame) => this.captured(token, frame));
    } catch {
      this.end("audio_capture_failed");
      this.fail("AUDIO_CAPTURE_FAILED");
      return;
    }
    this.state = "listening";
  }

  private captured(token: number, frame: PcmFrame): void {
    if (
      token !== this.token ||
      this.header === null ||
      this.muted ||
      this.interrupted ||
      (this.state !== "listening" && this.state !== "speaking")
    ) {
      return;
    }
    try {
      validatePCM(frame, INPUT_FORMAT.sample_rate);
    } catch {
      this.end("capture_format");
      this.fail("PCM_FORMAT");
      return;
    }
    const seq = this.seq;
    this.seq += 1;
    const sent = this.send({
      t: "live.audio",
      ...this.header,
      ...INPUT_FORMAT,
      seq,
      capture_samples: frame.samples.length,
      data_b64: frame.payload ?? encodePCM(frame.samples),
    });
    if (!sent) return;
    this.txFrames += 1;
    if (this.txFrames === 1 || this.txFrames % 10 === 0) this.notify();
  }

  // ---- shared steps --------------------------------------------------------------

  private send(frame: LiveClientFrame): boolean {
    try {
      this.transport.send(frame);
      return true;
    } catch (error) {
      this.fail(messageOf(error, "LIVE_SEND_FAILED"));
      return false;
    }
  }

  private sendMute(): boolean {
    if (this.header === null) return false;
    const muted = this.muted;
    const sent = this.send({
      t: "live.mute",
      ...this.header,
      request_id: `${this.request}-mute-${Date.now()}`,
      muted,
    });
    if (sent) this.serverMuted = muted;
    return sent;
  }

  private fail(code: string): void {
    this.clearDisplay();
    this.awaitingLink = false;
    this.clearLinkWait();
    this.pendingStart = null;
    this.queuedStart = null;
    this.header = null;
    this.lifecycle.end();
    this.clearSetupTimer();
    const released = this.cleanup(false);
    this.state = "error";
    this.error = released ? code : `${code}; ${this.cleanupError}`;
    this.notify();
  }

  /** Stops capture, resets playback and releases the port, each step even when an earlier one threw. */
  private cleanup(force: boolean): boolean {
    if (this.cleanupError && !force) return false;
    let failure: { error: unknown } | null = null;
    const steps = [() => this.audio.stopCapture(), () => this.playback.reset(), () => this.audio.release()];
    for (const step of steps) {
      try {
        step();
      } catch (error) {
        failure ??= { error };
      }
    }
    if (failure === null) {
      this.cleanupError = "";
      return true;
    }
    this.cleanupError = messageOf(failure.error, "AUDIO_CLEANUP_FAILED");
    this.state = "error";
    this.error = this.cleanupError;
    return false;
  }

  private clearDisplay(): void {
    this.clearTaskStatus();
    this.activeTasks = 0;
    this.queuedTasks = 0;
    this.captionText = "";
    this.captionRole = null;
    this.startedAtMs = null;
    this.interrupted = false;
    this.inputLevel = 0;
    this.outputLevel = 0;
    this.txFrames = 0;
    this.rxFrames = 0;
    this.audioDiag = null;
  }

  private clearTaskStatus(): void {
    this.clearTaskTimer();
    this.hermesTaskStatus = null;
    this.hermesTaskDetail = null;
    this.awaitingApproval = false;
  }

  private clearTaskTimer(): void {
    if (this.taskTimer !== null) clearTimeout(this.taskTimer);
    this.taskTimer = null;
  }

  private notify(): void {
    this.onChange?.();
  }
}
