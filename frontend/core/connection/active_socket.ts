// Lets code address the active agent's connection without knowing which
// agent that is: a standalone connection, a registered resolver, and a proxy
// that follows the active agent.
import type { RttListener, SocketListener } from "./types";
import { ZunSocket } from "./zun_socket";

interface ProxySubscription<L> {
  listener: L;
  target: ZunSocket;
  off: () => void;
}

export type ActiveSocketResolver = () => ZunSocket | null | undefined;

/** The delegate's target while no resolver answers: keeps its agent under the single-agent keys. */
export const standaloneZunSocket = new ZunSocket();

let activeSocketResolver: ActiveSocketResolver | null = null;
const socketProxySubscriptions = new Set<ProxySubscription<SocketListener>>();
const socketProxyRttSubscriptions = new Set<ProxySubscription<RttListener>>();

export function resolveActiveSocket(): ZunSocket {
  return activeSocketResolver?.() ?? standaloneZunSocket;
}

function attach(subscription: ProxySubscription<SocketListener>, target: ZunSocket): void {
  subscription.target = target;
  subscription.off = target.subscribe(subscription.listener);
  subscription.listener({ type: "cache_timer", snapshot: target.getCacheTimerSnapshot() });
}

function subscribeThroughProxy(listener: SocketListener): () => void {
  const subscription: ProxySubscription<SocketListener> = { listener, target: standaloneZunSocket, off: () => undefined };
  socketProxySubscriptions.add(subscription);
  attach(subscription, resolveActiveSocket());
  return () => {
    subscription.off();
    socketProxySubscriptions.delete(subscription);
  };
}

function subscribeRttThroughProxy(listener: RttListener): () => void {
  const target = resolveActiveSocket();
  const subscription: ProxySubscription<RttListener> = { listener, target, off: () => undefined };
  socketProxyRttSubscriptions.add(subscription);
  subscription.off = target.subscribeRtt(listener);
  return () => {
    subscription.off();
    socketProxyRttSubscriptions.delete(subscription);
  };
}

export function registerActiveSocketDelegate(resolver: ActiveSocketResolver): void {
  activeSocketResolver = resolver;
  refreshActiveSocketDelegate();
}

/** Moves every subscription made through the proxy to the connection now active. */
export function refreshActiveSocketDelegate(): void {
  const target = resolveActiveSocket();
  for (const subscription of [...socketProxySubscriptions]) {
    if (subscription.target === target) continue;
    subscription.off();
    attach(subscription, target);
  }
  for (const subscription of [...socketProxyRttSubscriptions]) {
    if (subscription.target === target) continue;
    subscription.off();
    subscription.target = target;
    subscription.off = target.subscribeRtt(subscription.listener);
  }
}

export const zunSocket: ZunSocket = new Proxy(standaloneZunSocket, {
  get(_target, member) {
    if (member === "subscribe") return subscribeThroughProxy;
    if (member === "subscribeRtt") return subscribeRttThroughProxy;
    if (!activeSocketResolver) {
      const value: unknown = Reflect.get(standaloneZunSocket, member);
      return typeof value === "function" ? value.bind(standaloneZunSocket) : value;
    }
    const value: unknown = Reflect.get(resolveActiveSocket(), member);
    if (typeof value !== "function") return value;
    return (...args: unknown[]) => {
      const active = resolveActiveSocket();
      return (Reflect.get(active, member) as (...a: unknown[]) => unknown).apply(active, args);
    };
  },
  set(_target, member, value) {
    return Reflect.set(resolveActiveSocket(), member, value);
  },
});
