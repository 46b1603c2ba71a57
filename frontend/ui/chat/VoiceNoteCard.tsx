// A voice note in a message: play or simulated play, a seekable waveform and
// a playback speed.

import type { JSX } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { LineIcon } from "../components/LineIcon";
import type { Attachment } from "../outgoing";
import { formatDuration } from "./format";

export const DEFAULT_WAVEFORM: readonly number[] = [
  0.24, 0.48, 0.72, 0.42, 0.88, 0.64, 0.35, 0.78, 0.92, 0.56, 0.3, 0.68, 0.84, 0.5, 0.36, 0.74, 0.62, 0.4, 0.82,
  0.58, 0.34, 0.66, 0.44, 0.28,
];
export const VOICE_NOTE_RATES: readonly number[] = [1, 1.5, 2];
export const DEFAULT_VOICE_NOTE_SECONDS = 18;
export const SIMULATED_TICK_MS = 120;
export const CANNOT_PLAY = "Не удаётся воспроизвести";
const SIMULATED_STEP = 0.12;
// Repeated addition of the step lands a hair under 1 on the last tick.
const END_TOLERANCE = 1e-9;

function hasDuration(audio: HTMLAudioElement | null): audio is HTMLAudioElement {
  return audio !== null && Number.isFinite(audio.duration) && audio.duration > 0;
}

/** `notAudio`: the file is known to be no sound, so the card says it cannot be played from the start. */
export function VoiceNoteCard({ attachment, notAudio = false }: { attachment: Attachment; notAudio?: boolean }): JSX.Element {
  const seconds = attachment.durationSec ?? DEFAULT_VOICE_NOTE_SECONDS;
  const bars = attachment.waveform && attachment.waveform.length > 0 ? attachment.waveform : DEFAULT_WAVEFORM;
  const source = attachment.previewUrl;
  const [playing, setPlaying] = useState(false);
  const [speedIndex, setSpeedIndex] = useState(0);
  const [progress, setProgressState] = useState(0);
  // The engine refused the file (it is no audio it can play): said instead of a duration it never had.
  const [refused, setUnplayable] = useState(false);
  const unplayable = refused || notAudio;
  // The simulated clock reads the latest position without re-arming its timer.
  const position = useRef(0);
  const setProgress = (value: number) => {
    position.current = value;
    setProgressState(value);
  };
  const audio = useRef<HTMLAudioElement | null>(null);
  const rate = VOICE_NOTE_RATES[speedIndex] ?? 1;

  useEffect(() => {
    if (audio.current) audio.current.playbackRate = rate;
  }, [rate, source]);

  useEffect(() => setUnplayable(false), [source]);

  useEffect(() => {
    const element = audio.current;
    if (!element || !playing) return;
    element.play().catch(() => setPlaying(false));
    return () => element.pause();
  }, [playing, source]);

  useEffect(() => {
    if (source || !playing) return;
    const interval = setInterval(() => {
      const next = position.current + (SIMULATED_STEP * rate) / Math.max(1, seconds);
      if (next < 1 - END_TOLERANCE) {
        setProgress(next);
      } else {
        setProgress(0);
        setPlaying(false);
      }
    }, SIMULATED_TICK_MS);
    return () => clearInterval(interval);
  }, [source, playing, rate, seconds]);

  const seek = (event: MouseEvent) => {
    const wave = event.currentTarget as HTMLElement;
    const box = wave.getBoundingClientRect();
    const fraction = box.width > 0 ? Math.min(1, Math.max(0, (event.clientX - box.left) / box.width)) : 0;
    setProgress(fraction);
    if (hasDuration(audio.current)) audio.current.currentTime = fraction * audio.current.duration;
  };

  const shown = playing ? Math.round(progress * seconds) : seconds;
  return (
    <div class="zun-voice-card">
      {source && (
        <audio
          ref={audio}
          src={source}
          preload="metadata"
          onTimeUpdate={() => {
            if (hasDuration(audio.current)) setProgress(audio.current.currentTime / audio.current.duration);
          }}
          onEnded={() => {
            setPlaying(false);
            setProgress(0);
          }}
          onError={() => {
            setUnplayable(true);
            setPlaying(false);
            setProgress(0);
          }}
        />
      )}
      <button
        type="button"
        class="zun-voice-play-btn"
        aria-label={playing ? "Пауза" : "Воспроизвести голосовое"}
        title={playing ? "Пауза" : "Воспроизвести голосовое"}
        disabled={unplayable}
        onClick={() => setPlaying((now) => !now)}
      >
        <LineIcon name={playing ? "pause" : "play"} size={16} />
      </button>
      {unplayable ? (
        // Nothing to seek or speed up: the card only says why it stays silent.
        <span class="zun-voice-dur" role="status">
          {CANNOT_PLAY}
        </span>
      ) : (
        <>
          <div
            class="zun-voice-wave"
            role="slider"
            aria-label="Позиция воспроизведения"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={Math.round(progress * 100)}
            onClick={seek}
          >
            {bars.map((height, index) => (
              <span
                key={index}
                class={index / bars.length <= progress ? "zun-voice-bar is-played" : "zun-voice-bar"}
                style={{ height: `${Math.max(5, Math.round(height * 26))}px` }}
              />
            ))}
          </div>
          <span class="zun-voice-dur">{formatDuration(shown)}</span>
          <button
            type="button"
            class="zun-voice-speed"
            title="Скорость воспроизведения"
            onClick={() => setSpeedIndex((index) => (index + 1) % VOICE_NOTE_RATES.length)}
          >
            {`${rate}×`}
          </button>
        </>
      )}
    </div>
  );
}
