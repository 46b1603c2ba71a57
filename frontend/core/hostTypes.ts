// Records that cross the page–core bridge, as the native commands write them.

export interface FileChunkResult {
  dataBase64: string;
  bytesRead: number;
  eof: boolean;
  totalSize: number;
}

export interface FileHashResult {
  sha256: string;
  sizeBytes: number;
  name: string;
}

export interface AudioDeviceInfo {
  id: string;
  name: string;
  isDefault: boolean;
  sampleRate: number | null;
  channels: number | null;
  /** What a person calls the device, as the sound system describes it; `name` is the system's own word. */
  description?: string | null;
}

export interface AudioDevicesList {
  inputs: AudioDeviceInfo[];
  outputs: AudioDeviceInfo[];
  selectedInputId?: string | null;
  selectedOutputId?: string | null;
}

// Answer of "audio_loopback_test". A measure the engine could not take (not a
// finite number) arrives as null.
export interface LoopbackTestResult {
  ok: boolean;
  devicesFound: number;
  inputRms: number | null;
  aecAttenuationDb: number | null;
  synthetic: boolean;
}

export interface AudioCaptureFrameEvent {
  pcm16Base64: string;
  sampleRate: number;
  samples: number;
  rms: number | null;
  peak: number | null;
  vadActive: boolean;
  seq: number;
}

export interface PlaybackRendered {
  chunkId: string;
  queuedMs: number;
  flushed: boolean;
}

// The raw bridge: a command with its argument record (or raw bytes), and an
// event subscription whose handler receives the event with the core's payload.
export type HostInvoke = (command: string, args?: Record<string, unknown> | Uint8Array) => Promise<unknown>;
export interface HostEvent<T = unknown> {
  event: string;
  payload: T;
}
export type HostUnlisten = () => void;
export type HostListen = <T = unknown>(event: string, handler: (event: HostEvent<T>) => void) => Promise<HostUnlisten>;

// One file of the answer of "choose_attachment_files": the person's choice,
// readable by its path for this run.
export interface ChosenFile {
  path: string;
  name: string;
  sizeBytes: number;
  mime: string;
}

// Answer of "capture_screenshot": the kept PNG, a cancelled selection, or a failure.
export type ScreenshotResult =
  | {
      ok: true;
      path: string;
      width: number;
      height: number;
      sizeBytes: number;
      sha256: string;
      mime: string;
      base64Preview: string;
    }
  | { ok: false; cancelled: true }
  | { ok: false; cancelled?: false; error: string };
