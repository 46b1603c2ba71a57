// Just enough of the web audio interfaces for WebAudioIo to run in a test.
import type { WebAudioEnvironment } from "../../ui/call/webAudioIo";

export class FakeProcessor {
  onaudioprocess: ((event: { inputBuffer: { getChannelData(channel: number): Float32Array } }) => void) | null = null;
  connect(): void {}
  disconnect(): void {}
  feed(samples: Float32Array): void {
    this.onaudioprocess?.({ inputBuffer: { getChannelData: () => samples } });
  }
}

export class FakeSource {
  buffer: unknown = null;
  onended: (() => void) | null = null;
  startAt: number | null = null;
  connect(): void {}
  disconnect(): void {}
  start(at: number): void {
    this.startAt = at;
  }
  stop(): void {
    this.end();
  }
  end(): void {
    const ended = this.onended;
    this.onended = null;
    ended?.();
  }
}

export class FakeAudioContext {
  sampleRate = 48000;
  currentTime = 0;
  state = "running";
  destination = {};
  processor: FakeProcessor | null = null;
  sources: FakeSource[] = [];
  createMediaStreamSource(): { connect(): void } {
    return { connect: () => {} };
  }
  createScriptProcessor(): FakeProcessor {
    this.processor = new FakeProcessor();
    return this.processor;
  }
  createBuffer(_channels: number, length: number, rate: number) {
    return { duration: length / rate, copyToChannel: () => {} };
  }
  createBufferSource(): FakeSource {
    const source = new FakeSource();
    this.sources.push(source);
    return source;
  }
  resume(): Promise<void> {
    return Promise.resolve();
  }
  close(): Promise<void> {
    this.state = "closed";
    return Promise.resolve();
  }
}

export interface FakeAudioEnvironment extends WebAudioEnvironment {
  contexts: FakeAudioContext[];
  stoppedTracks: number;
  grantMicrophone(): void;
}

export function fakeAudioEnvironment(options: { holdMicrophone?: boolean; refuse?: boolean | Error } = {}): FakeAudioEnvironment {
  let grant: (() => void) | null = null;
  const env: FakeAudioEnvironment = {
    contexts: [],
    stoppedTracks: 0,
    grantMicrophone: () => grant?.(),
    getUserMedia() {
      if (options.refuse) return Promise.reject(options.refuse instanceof Error ? options.refuse : new Error("NotAllowedError"));
      const stream = {
        getTracks: () => [
          {
            stop: () => {
              env.stoppedTracks += 1;
            },
          },
        ],
      } as unknown as MediaStream;
      if (!options.holdMicrophone) return Promise.resolve(stream);
      return new Promise((resolve) => {
        grant = () => resolve(stream);
      });
    },
    createContext() {
      const ctx = new FakeAudioContext();
      env.contexts.push(ctx);
      return ctx as unknown as AudioContext;
    },
  };
  return env;
}
