// The agent host's side of one live voice call on one connection.
let sessionSeq = 0;

const INPUT_FORMAT = { sample_rate: 16000, channels: 1, encoding: "pcm_s16le" };
const OUTPUT_FORMAT = { sample_rate: 24000, channels: 1, encoding: "pcm_s16le" };
/** A scripted reply is at most one minute of audio. */
const MAX_REPLY_SAMPLES = 24000 * 60;
/** Levels of the client's audio are kept for its first ten minutes of 20 ms frames. */
const MAX_LEVEL_FRAMES = 30000;
/** The client's audio itself is kept for its first two minutes (16 kHz 16-bit). */
const MAX_AUDIO_BYTES = 120 * 16000 * 2;

/** White noise of the given RMS (in 16-bit units), the same every time. */
function noise(count, offset, rms) {
  const samples = Buffer.alloc(count * 2);
  let state = (offset * 2654435761 + 12345) >>> 0;
  const amplitude = rms * Math.sqrt(3);
  for (let i = 0; i < count; i += 1) {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    const v = Math.round((state / 2 ** 32 - 0.5) * 2 * amplitude);
    samples.writeInt16LE(Math.max(-32768, Math.min(32767, v)), i * 2);
  }
  return samples.toString("base64");
}

/** Mean square of one frame of 16-bit little-endian samples, full scale 1.0. */
function meanSquare(dataB64) {
  const bytes = Buffer.from(String(dataB64 ?? ""), "base64");
  const count = Math.floor(bytes.length / 2);
  let sum = 0;
  for (let i = 0; i < count; i += 1) sum += (bytes.readInt16LE(i * 2) / 32768) ** 2;
  return count ? sum / count : 0;
}

/**
 * A voice-like sound at `rms` (16-bit units) while voiced: a buzz of six
 * harmonics whose pitch glides around 140 Hz, its loudness rising and falling
 * with four syllables a second, in phrases of 2.2 s with 0.8 s pauses. Its
 * level moves as a person's does, where a tone or noise holds still.
 */
function speech(count, offset, rms) {
  const samples = Buffer.alloc(count * 2);
  // Six harmonics at 1/h: their sum's RMS at full syllable loudness.
  const harmonicsRms = Math.sqrt([1, 2, 3, 4, 5, 6].reduce((sum, h) => sum + 1 / (2 * h * h), 0));
  const scale = (rms / harmonicsRms) * Math.SQRT2;
  for (let i = 0; i < count; i += 1) {
    const t = (offset + i) / 24000;
    const voiced = t % 3 < 2.2;
    const syllable = 0.5 - 0.5 * Math.cos(2 * Math.PI * 4 * t);
    const phase = 2 * Math.PI * (140 * t - (30 / Math.PI) * Math.cos(Math.PI * t));
    let v = 0;
    for (let h = 1; h <= 6; h += 1) v += Math.sin(h * phase) / h;
    const sample = voiced ? Math.round(v * scale * syllable) : 0;
    samples.writeInt16LE(Math.max(-32768, Math.min(32767, sample)), i * 2);
  }
  return samples.toString("base64");
}

/** Samples of a recording given as 16-bit PCM, repeated as long as needed. */
function recorded(pcm, count, offset) {
  const samples = Buffer.alloc(count * 2);
  const length = Math.floor(pcm.length / 2);
  for (let i = 0; i < count && length > 0; i += 1) samples.writeInt16LE(pcm.readInt16LE(((offset + i) % length) * 2), i * 2);
  return samples.toString("base64");
}

function sound(kind, count, offset, rms, pcm) {
  if (kind === "noise") return noise(count, offset, rms);
  if (kind === "speech") return speech(count, offset, rms);
  if (kind === "pcm") return recorded(pcm, count, offset);
  return tone(count, offset);
}

function tone(count, offset) {
  const samples = Buffer.alloc(count * 2);
  for (let i = 0; i < count; i += 1) {
    samples.writeInt16LE(Math.round(8000 * Math.sin(((offset + i) * 2 * Math.PI * 440) / 24000)), i * 2);
  }
  return samples.toString("base64");
}

export class LiveSession {
  constructor(connection) {
    this.connection = connection;
    this.session = null;
    this.generation = 0;
    this.audioFrames = 0;
    this.expectedSeq = 0;
    this.seqFaults = 0;
    this.played = [];
    this.levels_ = [];
    this.audio_ = [];
    this.audioBytes = 0;
    this.timers = new Set();
  }

  header() {
    if (!this.session) throw new Error("no live session");
    return { v: 1, live_session_id: this.session.id, connection_epoch: this.session.epoch };
  }

  send(frame) {
    this.connection.send(frame);
  }

  describe() {
    return {
      session: this.session,
      generation: this.generation,
      audioFrames: this.audioFrames,
      seqFaults: this.seqFaults,
      lastPlayed: this.played.at(-1) ?? null,
    };
  }

  /** The client's audio as received: one mean square (full scale 1.0) per frame, by seq, since the session began. */
  levels() {
    return { frameMs: 20, meanSquares: this.levels_ };
  }

  /** The client's audio as received, its frames one after another in arrival order (first two minutes). */
  audio() {
    return { sampleRate: INPUT_FORMAT.sample_rate, data_b64: Buffer.concat(this.audio_).toString("base64") };
  }

  receive(frame) {
    const script = this.connection.host.script.live;
    switch (frame.t) {
      case "live.start":
        if (this.session && this.session.request !== frame.request_id) {
          this.send({ t: "live.error", v: 1, reason: "session_active", retryable: false });
          return;
        }
        this.session = {
          id: `ls-${++sessionSeq}`,
          epoch: 1,
          request: frame.request_id,
          conversation: frame.requested_conversation_id ?? script.conversationId,
        };
        this.expectedSeq = 0;
        this.levels_ = [];
        this.audio_ = [];
        this.audioBytes = 0;
        if (script.autoReady) this.ready();
        return;
      case "live.audio":
        this.audioFrames += 1;
        if (frame.seq !== this.expectedSeq) this.seqFaults += 1;
        this.expectedSeq = frame.seq + 1;
        if (this.levels_.length < MAX_LEVEL_FRAMES) this.levels_.push(meanSquare(frame.data_b64));
        if (this.audioBytes < MAX_AUDIO_BYTES) {
          const bytes = Buffer.from(String(frame.data_b64 ?? ""), "base64");
          this.audio_.push(bytes);
          this.audioBytes += bytes.length;
        }
        return;
      case "live.played":
        this.played.push(frame);
        return;
      case "live.stop":
        if (script.closeOnStop && this.session) {
          this.send({ t: "live.closed", ...this.header(), reason: frame.reason ?? "stopped" });
          this.session = null;
        }
        return;
      default:
        return;
    }
  }

  ready() {
    const script = this.connection.host.script.live;
    this.expectedSeq = 0;
    this.send({
      t: "live.ready",
      ...this.header(),
      request_id: this.session.request,
      conversation_id: this.session.conversation,
      model: script.model,
      context_revision: 0,
      input_format: INPUT_FORMAT,
      output_format: OUTPUT_FORMAT,
    });
  }

  /**
   * One reply of the agent: a transcript, its audio in order, "generation_complete", then "turn_complete", which ends the turn.
   * `paced`: each chunk is sent when the one before has had time to play, as an agent speaking live does; otherwise all at once.
   */
  reply({ samples = 4800, chunkSamples = 2400, text = "Привет", skipSeq, repeatSeq, sound: kind = "tone", rms = 4000, pcm_b64 = "", paced = false } = {}) {
    const pcm = Buffer.from(String(pcm_b64), "base64");
    if (kind === "pcm" && pcm.length < 2) throw new Error("a recorded reply needs pcm_b64");
    const total = Math.min(MAX_REPLY_SAMPLES, Math.max(1, samples));
    const chunk = Math.max(1, Math.min(chunkSamples, 24000));
    this.generation += 1;
    const generation = { generation_epoch: this.generation, response_id: `resp-${this.generation}` };
    this.send({
      t: "live.transcript",
      ...this.header(),
      ...generation,
      role: "assistant",
      revision: 1,
      status: "final",
      text,
      committed: true,
      correlation: "double",
      source_model: this.connection.host.script.live.model,
      turn_id: null,
    });
    const session = this.session;
    const steps = [];
    let seq = 0;
    for (let offset = 0; offset < total; offset += chunk) {
      const count = Math.min(chunk, total - offset);
      const chunkSeq = seq;
      steps.push({
        atMs: (offset * 1000) / 24000,
        send: () => {
          const frame = {
            t: "live.audio",
            ...this.header(),
            ...generation,
            seq: chunkSeq,
            sample_offset: offset,
            sample_end: offset + count,
            sample_rate: 24000,
            encoding: "pcm_s16le",
            data_b64: sound(kind, count, offset, rms, pcm),
          };
          if (chunkSeq !== skipSeq) this.send(frame);
          if (chunkSeq === repeatSeq) this.send(frame);
        },
      });
      seq += 1;
    }
    steps.push({
      atMs: (total * 1000) / 24000,
      send: () => {
        this.send({ t: "live.state", ...this.header(), state: "generation_complete", ...generation });
        // Without it a client keeps showing the agent as speaking after the reply.
        this.send({ t: "live.state", ...this.header(), state: "turn_complete", ...generation });
      },
    });
    if (!paced) {
      for (const step of steps) step.send();
      return generation;
    }
    const began = Date.now();
    const next = (index) => {
      if (index >= steps.length || this.session !== session || this.connection.closed) return;
      const timer = setTimeout(() => {
        this.timers.delete(timer);
        if (this.session !== session || this.connection.closed) return;
        steps[index].send();
        next(index + 1);
      }, Math.max(0, began + steps[index].atMs - Date.now()));
      this.timers.add(timer);
    };
    next(0);
    return generation;
  }

  /** The provider reconnects: an interrupt now, and a ready of the next epoch after `readyAfterMs`. */
  reconnect({ readyAfterMs = 200 } = {}) {
    this.send({
      t: "live.interrupt",
      ...this.header(),
      generation_epoch: Math.max(1, this.generation),
      response_id: `resp-${Math.max(1, this.generation)}`,
      reason: "provider_reconnect",
      flush: true,
    });
    const session = this.session;
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      if (this.session !== session || this.connection.closed) return;
      session.epoch += 1;
      this.ready();
    }, readyAfterMs);
    this.timers.add(timer);
  }

  control(body) {
    switch (body.action) {
      case "ready":
        return this.ready();
      case "reply":
        return this.reply(body);
      case "reconnect":
        return this.reconnect(body);
      case "error":
        this.send({ t: "live.error", ...this.header(), reason: body.reason ?? "agent_error", retryable: body.retryable ?? false });
        this.session = null;
        return undefined;
      case "close":
        this.send({ t: "live.closed", ...this.header(), reason: body.reason ?? "agent_closed" });
        this.session = null;
        return undefined;
      case "frame":
        return this.send({ ...(this.session ? this.header() : { v: 1 }), ...body.frame });
      default:
        throw new Error(`unknown live action: ${body.action}`);
    }
  }

  stopTimers() {
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
  }
}
