// Which stored key a hello uses. After a key change the agent may hold the
// new key or still the old one, and a hello under the wrong one can fail in
// any way (a plain refusal, a close, silence): every hello that fails before
// its welcome is followed by one under the other key, and the pairing ends
// only when the agent itself has refused both. The newer key goes first: an
// agent that took the change holds it, and a host that counts hellos it
// cannot verify should not count one for every key change.
import type { StoredConnection } from "./types";

/** The keys to say hello with, in order: a staged one, then the current one. */
export function helloKeys(stored: StoredConnection): string[] {
  const next = stored.nextDeviceKey;
  return next && next !== stored.deviceKey ? [next, stored.deviceKey] : [stored.deviceKey];
}

/** The stored connection as a hello under `deviceKey` reads it. */
export function withHelloKey(stored: StoredConnection, deviceKey: string): StoredConnection {
  const one: StoredConnection = { ...stored, deviceKey };
  delete one.nextDeviceKey;
  return one;
}

/** What one hello came to, as far as the choice of key goes. */
export interface HelloOutcome {
  /** The hello reached the socket: a failure after it may be the key's. */
  sent: boolean;
  /** The agent refused it in a sealed frame: it knows the key and still said no. */
  refusedSealed: boolean;
  /** A sealed refusal of this hello ends the pairing: every other key was refused so too. */
  lastKey: boolean;
}

export function helloOutcome(lastKey: boolean): HelloOutcome {
  return { sent: false, refusedSealed: false, lastKey };
}
