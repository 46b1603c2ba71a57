// Small pieces the dialog's tabs share.
import type { ComponentChildren } from "preact";
import { explainPairingFailure } from "../failureSentences";
import { Icon } from "./icons";

export type Tone = "ok" | "accent" | "caution" | "warn";

export function Badge({ tone, children }: { tone: Tone; children: ComponentChildren }) {
  return (
    <span class={`zun-ps-badge tone-${tone}`}>
      <span class="zun-ps-dot" />
      {children}
    </span>
  );
}

/** An error is announced at once; a good result or a hint is read when the reader comes to it. */
export function Alert({ kind, children }: { kind: "error" | "ok" | "info"; children: ComponentChildren }) {
  const modifier = kind === "error" ? " is-error" : kind === "ok" ? " is-ok" : "";
  return (
    <div class={`zun-ps-alert${modifier}`} role={kind === "error" ? "alert" : "status"}>
      {kind === "ok" ? <Icon name="check" /> : <Icon name="alert" />}
      <div>{children}</div>
    </div>
  );
}

/** A failed way of pairing: the sentence, and a code behind it only in small print. */
export function FailureAlert({ text }: { text: string }) {
  const { sentence, code } = explainPairingFailure(text);
  return (
    <Alert kind="error">
      {sentence}
      {code !== null && <small class="zun-ps-failure-code">{code}</small>}
    </Alert>
  );
}

export const MONOSPACE = { fontFamily: "var(--zun-font-mono)" } as const;
