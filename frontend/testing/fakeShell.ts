// A stand-in for the bridge the desktop shell injects, for tests that need the
// in-shell paths outside the shell. It must stay self-contained (no imports,
// no outside helpers): Playwright serialises it into an init script.

export type FakeAnswer = { result: unknown } | { error: string };

export interface FakeShellOptions {
  // Fixed answers by command name; a command without one fails as the core
  // fails an unknown command.
  answers?: Record<string, FakeAnswer>;
  // Events whose subscription fails.
  failingEvents?: string[];
}

export interface FakeShellCall {
  command: string;
  args: unknown;
}

export interface FakeShell {
  calls: FakeShellCall[];
  answer(command: string, answer: FakeAnswer | ((args: unknown) => unknown)): void;
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
}

export function installFakeShell(options: FakeShellOptions = {}): FakeShell {
  type Handler = (event: { event: string; payload: unknown }) => void;
  const host = (typeof window === "undefined" ? globalThis : window) as unknown as Record<string, unknown>;
  const calls: FakeShellCall[] = [];
  const answers = new Map<string, FakeAnswer | ((args: unknown) => unknown)>(Object.entries(options.answers ?? {}));
  const failing = new Set(options.failingEvents ?? []);
  const listeners = new Map<string, Set<Handler>>();

  const run = (command: string, args: unknown): Promise<unknown> => {
    const answer = answers.get(command);
    if (answer === undefined) return Promise.reject(`Command ${command} not found`);
    if (typeof answer === "function") {
      try {
        return Promise.resolve(answer(args)).then((value) => value ?? null);
      } catch (error) {
        return Promise.reject(typeof error === "string" ? error : String(error));
      }
    }
    if ("error" in answer) return Promise.reject(answer.error);
    // Like the real bridge, every answer is a fresh parse of JSON text.
    return Promise.resolve(JSON.parse(JSON.stringify(answer.result ?? null)));
  };

  const dispatch = (event: string, payload: unknown): void => {
    for (const handler of [...(listeners.get(event) ?? [])]) handler({ event, payload });
  };

  const bridge = Object.freeze({
    invoke(command: string, args?: unknown): Promise<unknown> {
      calls.push({ command, args: args ?? null });
      return run(command, args ?? {});
    },
    listen(event: string, handler: Handler): Promise<() => void> {
      calls.push({ command: "plugin:event|listen", args: { event } });
      if (failing.has(event)) return Promise.reject(`listen to ${event} refused`);
      const set = listeners.get(event) ?? new Set<Handler>();
      listeners.set(event, set);
      set.add(handler);
      return Promise.resolve(() => {
        calls.push({ command: "plugin:event|unlisten", args: { event } });
        set.delete(handler);
      });
    },
    __dispatch: dispatch,
  });
  Object.defineProperty(host, "__ZUN_IPC__", { value: bridge, writable: false, configurable: true, enumerable: false });

  const control: FakeShell = {
    calls,
    answer: (command, answer) => {
      answers.set(command, answer);
    },
    emit: dispatch,
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
  };
  host.__ZUN_FAKE_SHELL__ = control;
  return control;
}

// Removes the fake bridge again (Vitest runs many cases in one global scope).
export function removeFakeShell(): void {
  const host = (typeof window === "undefined" ? globalThis : window) as unknown as Record<string, unknown>;
  delete host.__ZUN_IPC__;
  delete host.__ZUN_FAKE_SHELL__;
}
