// What the sound check heard from the real microphone: the recording's level,
// the test sound's echo after the canceller, and the recording played back on request.
import type { JSX } from "preact";
import { readableError } from "../errorText";
import { formatDb, rmsToDb } from "./callDisplay";
import { Metric } from "./LoopbackResultCard";
import type { EchoOutcome, MicrophoneCheckOutcome } from "./microphoneCheck";
import { RECORD_SECONDS } from "./microphoneCheck";

export const MICROPHONE_HEARD = `Микрофон записан: ${RECORD_SECONDS} с с выбранного микрофона`;
export const MICROPHONE_SILENT = "Микрофон молчит: в записи нет звука";
export const PLAY_RECORDING = "Прослушать запись";
export const PLAYING_RECORDING = "Идёт воспроизведение записи…";

/** Quieter than this a recording holds no sound a person made. */
const SILENT_RMS = 0.001;

function EchoText({ echo }: { echo: EchoOutcome | null }): JSX.Element | string {
  if (echo === null) return "—";
  const how = echo.underToneDb === null ? "не слышно" : `на ${echo.underToneDb.toFixed(1)} дБ тише звука`;
  return (
    <>
      {how}{" "}
      <span class={`zun-ac-quality ${echo.removed ? "is-excellent" : "is-weak"}`}>{echo.removed ? "Убрано" : "Слышно"}</span>
    </>
  );
}

export interface MicrophoneCheckCardProps {
  outcome: MicrophoneCheckOutcome;
  playing: boolean;
  onPlay: () => void;
}

export function MicrophoneCheckCard({ outcome, playing, onPlay }: MicrophoneCheckCardProps): JSX.Element {
  if ("error" in outcome) {
    return (
      <div class="zun-ac-result-card zun-ac-mic-card is-error" role="status">
        <div class="zun-ac-result-head">{readableError(outcome.error)}</div>
      </div>
    );
  }
  const silent = outcome.level.rms <= SILENT_RMS;
  return (
    <div class={`zun-ac-result-card zun-ac-mic-card ${silent ? "is-error" : "is-ok"}`} role="status">
      <div class="zun-ac-result-head">{silent ? MICROPHONE_SILENT : MICROPHONE_HEARD}</div>
      <div class="zun-ac-metrics">
        <Metric label="Уровень записи">{formatDb(rmsToDb(outcome.level.rms))}</Metric>
        <Metric label="Пик записи">{formatDb(rmsToDb(outcome.level.peak))}</Metric>
        <Metric label="Эхо тестового звука после эхоподавления">
          <EchoText echo={outcome.echo} />
        </Metric>
      </div>
      <button type="button" class="zun-ins-action-btn" disabled={playing} onClick={onPlay}>
        {playing ? PLAYING_RECORDING : PLAY_RECORDING}
      </button>
    </div>
  );
}
