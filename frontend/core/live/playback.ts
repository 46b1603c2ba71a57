// Orders the agent's audio chunks of one reply, hands them to the audio port and
// reports how far playback got. A flush fences the reply: late chunks and late
// "played" reports of flushed audio change nothing and are never acknowledged.
// It also knows the loudness of the chunk being heard, for the call's output meter.

import type { LiveGeneration, LiveServerAudioFrame } from "./frames";
import { PCM_FORMAT, type PcmFrame, decodePCM, pcmRms } from "./pcm";

export const PLAYBACK_GAP = "PLAYBACK_GAP";

/** The part of the call's audio port that plays the agent's voice. */
export interface LivePlaybackPort {
  /** Queues one chunk; `rendered` runs once the chunk has been played to its end. */
  enqueue(frame: PcmFrame, rendered: () => void): void;
  /** Drops queued audio; rendered reports of dropped chunks no longer count. */
  flush(): void;
}

export interface LivePlaybackAck extends LiveGeneration {
  played_through_sample: number;
  last_seq: number;
  complete: boolean;
}

function sameGeneration(a: LiveGeneration, b: LiveGeneration): boolean {
  return a.generation_epoch === b.generation_epoch && a.response_id === b.response_id;
}

export class LivePlayback {
  generation: LiveGeneration | null = null;
  fenced = false;
  token = 0;
  nextSeq = 0;
  queued = 0;
  played = 0;
  lastSeq = -1;
  generated = false;
  // The RMS of each chunk handed to the port and not yet played through, in
  // playing order: the first is the one being heard.
  private readonly unplayed: number[] = [];

  constructor(
    private readonly audio: LivePlaybackPort,
    private readonly ack: (ack: LivePlaybackAck) => void,
    /** Runs when the chunk being heard changed: one finished, or the queue was dropped. */
    private readonly onHeard: () => void = () => {},
  ) {}

  /** RMS of the chunk being heard now; 0 when nothing is queued. */
  heardRms(): number {
    return this.unplayed[0] ?? 0;
  }

  /** True when the chunk was queued for playing; false when it was dropped as stale or repeated. */
  receive(frame: LiveServerAudioFrame): boolean {
    const current = this.generation;
    if (current !== null) {
      if (frame.generation_epoch < current.generation_epoch) return false;
      if (
        frame.generation_epoch === current.generation_epoch &&
        (this.fenced || frame.response_id !== current.response_id)
      ) {
        return false;
      }
    }
    if (current === null || frame.generation_epoch > current.generation_epoch) {
      this.flush();
      this.begin({ generation_epoch: frame.generation_epoch, response_id: frame.response_id });
    }
    if (frame.seq < this.nextSeq) return false;
    if (frame.seq !== this.nextSeq || frame.sample_offset !== this.queued) throw new Error(PLAYBACK_GAP);

    const samples = decodePCM(frame.data_b64);
    if (frame.sample_end !== frame.sample_offset + samples.length) throw new Error(PCM_FORMAT);

    const token = this.token;
    const { seq, sample_end: end } = frame;
    this.unplayed.push(pcmRms(samples));
    this.audio.enqueue(
      { sample_rate: frame.sample_rate, channels: 1, encoding: frame.encoding, samples, payload: frame.data_b64 },
      () => {
        if (token !== this.token) return;
        this.unplayed.shift();
        this.onHeard();
        if (this.fenced || end <= this.played) return;
        this.played = end;
        this.lastSeq = seq;
        this.emitAck();
      },
    );
    this.nextSeq += 1;
    this.queued = end;
    return true;
  }

  /** The agent has sent the whole reply: the next acknowledgement can say it was played through. */
  complete(generation: LiveGeneration): void {
    if (this.generation === null || this.fenced || !sameGeneration(generation, this.generation)) return;
    this.generated = true;
    if (this.lastSeq >= 0) this.emitAck();
  }

  interrupt(frame: LiveGeneration): void {
    const current = this.generation;
    if (
      current === null ||
      frame.generation_epoch > current.generation_epoch ||
      sameGeneration(frame, current)
    ) {
      this.generation = { generation_epoch: frame.generation_epoch, response_id: frame.response_id };
      this.flush();
    }
  }

  current(): LiveGeneration | null {
    return this.generation === null ? null : { ...this.generation };
  }

  flush(): void {
    this.token += 1;
    this.fenced = true;
    this.audio.flush();
    if (this.unplayed.length === 0) return;
    this.unplayed.length = 0;
    this.onHeard();
  }

  reset(): void {
    this.flush();
    this.generation = null;
  }

  private begin(generation: LiveGeneration): void {
    this.generation = generation;
    this.fenced = false;
    this.nextSeq = 0;
    this.queued = 0;
    this.played = 0;
    this.lastSeq = -1;
    this.generated = false;
  }

  private emitAck(): void {
    if (this.generation === null) return;
    this.ack({
      generation_epoch: this.generation.generation_epoch,
      response_id: this.generation.response_id,
      played_through_sample: this.played,
      last_seq: this.lastSeq,
      complete: this.generated && this.played === this.queued,
    });
  }
}
