// The outbox counterpart of the active socket delegate: subscriptions made
// through it follow the active agent's outbox.

import type { Outbox } from "./outbox";
import { outboxListeners, type OutboxListener } from "./socketOutbox";

export type OutboxResolver = (deviceId: string) => Outbox | undefined | null;

let activeOutboxResolver: OutboxResolver | null = null;
let standalone: (() => Outbox) | null = null;

export const outboxProxySubscriptions: { outbox: Outbox; listener: OutboxListener }[] = [];

/** Registers the outbox used while no agent answers (the standalone connection's). */
export function setStandaloneOutbox(make: () => Outbox): void {
  standalone = make;
}

export function resolveActiveOutbox(): Outbox | undefined {
  const resolved = activeOutboxResolver?.("");
  return resolved ?? standalone?.();
}

export function registerSlotOutboxResolver(resolver: OutboxResolver): void {
  activeOutboxResolver = resolver;
  refreshActiveOutboxDelegate();
}

export function subscribeActiveOutbox(listener: OutboxListener): () => void {
  const outbox = resolveActiveOutbox();
  if (!outbox) return () => {};
  const record = { outbox, listener };
  outboxListeners(outbox)?.add(listener);
  outboxProxySubscriptions.push(record);
  return () => {
    outboxListeners(record.outbox)?.delete(listener);
    const index = outboxProxySubscriptions.indexOf(record);
    if (index >= 0) outboxProxySubscriptions.splice(index, 1);
  };
}

export function refreshActiveOutboxDelegate(): void {
  const current = resolveActiveOutbox();
  if (!current) return;
  for (const record of outboxProxySubscriptions) {
    if (record.outbox === current) continue;
    outboxListeners(record.outbox)?.delete(record.listener);
    outboxListeners(current)?.add(record.listener);
    record.outbox = current;
    record.listener(current.entries);
  }
}
