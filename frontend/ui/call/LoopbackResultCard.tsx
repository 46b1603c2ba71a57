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

export function LoopbackResultCard({ result, inputCount, outputCount }: LoopbackResultCardProps): JSX.Element {
  const head = result.ok ? "Тест петли и NLMS AEC выполнен" : result.error || "Тест не пройден";
  const found = isNumber(result.devicesFound) ? result.devicesFound : inputCount + outputCount;
  return (
    <div class={`zun-ac-result-card ${result.ok ? "is-ok" : "is-error"}`} role="status">
      <div class="zun-ac-result-head">{head}</div>
      <div class="zun-ac-metrics">
        <Metric label="Входной RMS">
          {isNumber(result.inputRms) ? `${result.inputRms.toFixed(4)} (${formatDb(rmsToDb(result.inputRms))})` : "—"}
        </Metric>
        <Metric label="Подавление эха (AEC)">
          {isNumber(result.aecAttenuationDb) ? <EchoSuppression attenuationDb={result.aecAttenuationDb} /> : "—"}
        </Metric>
        <Metric label="Найдено устройств">{`${found} (${inputCount} вх. / ${outputCount} вых.)`}</Metric>
      </div>
    </div>
  );
}
