// The outbox of the standalone connection, made when the client core loads:
// the active-outbox delegate falls back to it while no agent answers.

import { standaloneZunSocket } from "./connection";
import { setStandaloneOutbox } from "./outboxDelegate";
import type { Outbox } from "./outbox";
import { createSocketOutbox, kvOutboxStorage, type OutboxListener } from "./socketOutbox";

export const standaloneOutboxListeners = new Set<OutboxListener>();

export const standaloneOutbox: Outbox = createSocketOutbox(standaloneZunSocket, kvOutboxStorage, standaloneOutboxListeners);

setStandaloneOutbox(() => standaloneOutbox);
