// The outcome of the engine's loopback and echo-cancellation test.
import type { JSX } from "preact";
import type { LoopbackTestResult } from "../../core/hostTypes";
import { aecQuality, formatDb, rmsToDb } from "./callDisplay";

/** The engine's answer, or one of the panel's own failures, which carry an error text. */
export type LoopbackOutcome = Partial<LoopbackTestResult> & { ok: boolean; error?: string };

const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

export function Metric({ label, children }: { label: string; children: JSX.Element | string }): JSX.Element {
  return (
    <div class="zun-ac-metric">
      <span class="zun-ac-metric-label">{label}</span>
      <span class="zun-ac-metric-val">{children}</span>
    </div>
  );
}

function EchoSuppression({ attenuationDb }: { attenuationDb: number }): JSX.Element {
  const grade = aecQuality(attenuationDb);
  return (
    <>
      {grade.text} <span class={`zun-ac-quality is-${grade.quality}`}>{grade.label}</span>
    </>
  );
}

export interface LoopbackResultCardProps {
  result: LoopbackOutcome;
  /** Counted from the panel's own device list. */
  inputCount: number;
  outputCount: number;
}

export const SYNTHETIC_TEST_HEAD = "Синтетический тест: эхоподавление проверено на имитации эха, микрофон не участвовал";
export const NO_MICROPHONE = "Микрофон не найден";
export const NO_MICROPHONE_HINT = "Подключите микрофон или гарнитуру, нажмите «Обновить» и запустите тест снова.";
/** Said after a figure the engine took from its simulated echo, not from a device. */
export const SIMULATED_MARK = " · имитация";

function headOf(result: LoopbackOutcome, noMicrophone: boolean): string {
  if (noMicrophone) return NO_MICROPHONE;
  if (!result.ok) return result.error || "Тест не пройден";
  // The engine's figures come from an echo it simulates, not from the devices.
  return result.synthetic === true ? SYNTHETIC_TEST_HEAD : "Тест петли и NLMS AEC выполнен";
}

export function LoopbackResultCard({ result, inputCount, outputCount }: LoopbackResultCardProps): JSX.Element {
  const found = isNumber(result.devicesFound) ? result.devicesFound : inputCount + outputCount;
  // The panel's own failures say why already. An engine answer with no input
  // to list, or with no device at all, means a call could not hear anyone: the
  // engine's figures then come from its simulation alone, and a level or an
  // echo grade would describe a microphone that is not there.
  const noMicrophone = result.error === undefined && (inputCount === 0 || result.devicesFound === 0);
  const passed = result.ok && !noMicrophone;
  const inputRms = noMicrophone ? undefined : result.inputRms;
  const attenuationDb = noMicrophone ? undefined : result.aecAttenuationDb;
  // The engine's figures come from a simulation, so each figure says so.
  const how = (figure: unknown): string => (result.synthetic === true && isNumber(figure) ? SIMULATED_MARK : "");
  return (
    <div class={`zun-ac-result-card ${passed ? "is-ok" : "is-error"}`} role="status">
      <div class="zun-ac-result-head">{headOf(result, noMicrophone)}</div>
      {noMicrophone && <div class="zun-ac-result-note">{NO_MICROPHONE_HINT}</div>}
      <div class="zun-ac-metrics">
        <Metric label={`Входной RMS${how(inputRms)}`}>
          {isNumber(inputRms) ? `${inputRms.toFixed(4)} (${formatDb(rmsToDb(inputRms))})` : "—"}
        </Metric>
        <Metric label={`Подавление эха (AEC)${how(attenuationDb)}`}>
          {isNumber(attenuationDb) ? <EchoSuppression attenuationDb={attenuationDb} /> : "—"}
        </Metric>
        <Metric label="Найдено устройств">{`${found} (${inputCount} вх. / ${outputCount} вых.)`}</Metric>
      </div>
    </div>
  );
}
