// The raw page–core bridge: the object the desktop shell injects before any
// page script runs. Everything else on the page reaches the core through this
// module (directly for the client core's ports, or via the safe wrappers).
import type { HostEvent, HostInvoke, HostListen, HostUnlisten } from "../core";

export interface InjectedBridge {
  invoke(command: string, args?: Record<string, unknown> | Uint8Array): Promise<unknown>;
  listen(event: string, handler: (event: HostEvent) => void): Promise<HostUnlisten>;
  __dispatch(event: string, payload: unknown): void;
}

declare global {
  interface Window {
    __ZUN_IPC__?: InjectedBridge;
  }
}

export function injectedBridge(): InjectedBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__ZUN_IPC__;
}

function requireBridge(): InjectedBridge {
  const bridge = injectedBridge();
  if (bridge === undefined) throw new Error("desktop shell unavailable");
  return bridge;
}

// Called synchronously so that native calls reach the core in the order the
// page makes them.
export const hostInvoke: HostInvoke = (command, args) => {
  try {
    return requireBridge().invoke(command, args);
  } catch (error) {
    return Promise.reject(error);
  }
};

export const hostListen: HostListen = (event, handler) => {
  try {
    return requireBridge().listen(event, handler as (event: HostEvent) => void);
  } catch (error) {
    return Promise.reject(error);
  }
};
