// The client core's names as one frozen namespace object (no prototype,
// tagged "Module"); each member reads the live binding, so `platformPorts`
// always gives the current ports.
import * as core from "./index";

function namespaceOf(module: object): Readonly<typeof core> {
  const namespace = Object.create(null) as Record<string | symbol, unknown>;
  for (const name of Object.keys(module)) {
    Object.defineProperty(namespace, name, { enumerable: true, get: () => (module as Record<string, unknown>)[name] });
  }
  Object.defineProperty(namespace, Symbol.toStringTag, { value: "Module" });
  return Object.freeze(namespace) as unknown as Readonly<typeof core>;
}

export const clientCoreExports = namespaceOf(core);
