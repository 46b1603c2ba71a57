// Small pieces the three tabs of the channels drawer share.
import type { ComponentChildren } from "preact";
import { useEffect, useRef } from "preact/hooks";
import { channelStatusBadge } from "./channelCatalogue";
import { LineIcon } from "../components/LineIcon";

export const MONOSPACE = { fontFamily: "var(--zun-font-mono)" } as const;

export function StatusBadge({ status }: { status: string | undefined }) {
  const badge = channelStatusBadge(status);
  return (
    <span class={badge.tone ? `zun-ps-badge ${badge.tone}` : "zun-ps-badge"}>
      <span class="zun-ps-dot" aria-hidden="true" />
      {badge.label}
    </span>
  );
}

export function Field(props: { id: string; label: string; error?: string | undefined; children: ComponentChildren }) {
  return (
    <div class="zun-ps-field">
      <label for={props.id}>{props.label}</label>
      {props.children}
      {props.error ? <span class="zun-ps-field-error">{props.error}</span> : null}
    </div>
  );
}

export interface PasswordInputProps {
  id: string;
  value: string;
  onValue(value: string): void;
  visible: boolean;
  onToggleVisible(): void;
  placeholder: string;
  autoComplete: string;
  focusOnShow?: boolean;
}

export function PasswordInput(props: PasswordInputProps) {
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (props.focusOnShow) input.current?.focus();
  }, []);
  const common = {
    ref: input,
    id: props.id,
    class: "zun-ps-input",
    value: props.value,
    placeholder: props.placeholder,
    autoComplete: props.autoComplete,
    spellcheck: false,
    onInput: (event: { currentTarget: HTMLInputElement }) => props.onValue(event.currentTarget.value),
  };
  return (
    <div class="zun-ps-card-row">
      {props.visible ? <input {...common} type="text" /> : <input {...common} type="password" />}
      <button
        type="button"
        class="zun-ps-btn"
        aria-label={props.visible ? "Скрыть пароль" : "Показать пароль"}
        onClick={props.onToggleVisible}
      >
        <LineIcon name={props.visible ? "eye_off" : "eye"} size={16} />
      </button>
    </div>
  );
}

/** Runs a handler that may throw or reject; the message of a failure, or nothing. */
export async function handOver(run: () => void | Promise<void>): Promise<string | undefined> {
  try {
    await run();
    return undefined;
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
}
