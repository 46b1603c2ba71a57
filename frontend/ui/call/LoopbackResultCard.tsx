// The outcome of the engine's loopback and echo-cancellation test.
import type { JSX } from "preact";
import type { LoopbackTestResult } from "../../core/hostTypes";
import { aecQuality, formatDb, rmsToDb } from "./callDisplay";

/** The engine's answer, or one of the panel's own failures, which carry an error text. */
export type LoopbackOutcome = Partial<LoopbackTestResult> & { ok: boolean; error?: string };

const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

function Metric({ label, children }: { label: string; children: JSX.Element | string }): JSX.Element {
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

export const SYNTHETIC_TEST_HEAD = "Синтетический тест: эхоподавление NLMS проверено на имитации эха, микрофон не участвовал";
export const NO_MICROPHONE = "Микрофон не найден";
/** Said after a figure the engine took from its simulated echo, not from a device. */
export const SIMULATED_MARK = " · имитация";

function headOf(result: LoopbackOutcome): string {
  if (!result.ok) return result.error || "Тест не пройден";
  // The engine's figures come from an echo it simulates, not from the devices.
  return result.synthetic === true ? SYNTHETIC_TEST_HEAD : "Тест петли и NLMS AEC выполнен";
}

export function LoopbackResultCard({ result, inputCount, outputCount }: LoopbackResultCardProps): JSX.Element {
  const found = isNumber(result.devicesFound) ? result.devicesFound : inputCount + outputCount;
  // The panel's own failures say why already; an engine answer with no input
  // to list means a call could not hear anyone, whatever the simulation gave.
  const noMicrophone = result.error === undefined && inputCount === 0;
  const passed = result.ok && !noMicrophone;
  // The engine's figures come from a simulation even when no device was
  // found, so each figure says so, beside a failed head as well as a passed one.
  const how = (figure: unknown): string => (result.synthetic === true && isNumber(figure) ? SIMULATED_MARK : "");
  return (
    <div class={`zun-ac-result-card ${passed ? "is-ok" : "is-error"}`} role="status">
      <div class="zun-ac-result-head">{headOf(result)}</div>
      {noMicrophone && <div class="zun-ac-result-note">{NO_MICROPHONE}</div>}
      <div class="zun-ac-metrics">
        <Metric label={`Входной RMS${how(result.inputRms)}`}>
          {isNumber(result.inputRms) ? `${result.inputRms.toFixed(4)} (${formatDb(rmsToDb(result.inputRms))})` : "—"}
        </Metric>
        <Metric label={`Подавление эха (AEC)${how(result.aecAttenuationDb)}`}>
          {isNumber(result.aecAttenuationDb) ? <EchoSuppression attenuationDb={result.aecAttenuationDb} /> : "—"}
        </Metric>
        <Metric label="Найдено устройств">{`${found} (${inputCount} вх. / ${outputCount} вых.)`}</Metric>
      </div>
    </div>
  );
}
