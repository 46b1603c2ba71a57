// The composer's text for each agent, outside the workspace's render state:
// a keystroke draws the composer again and nothing else. Every change is
// saved for a page that comes back.
import { useLayoutEffect, useState } from "preact/hooks";

export type Drafts = Readonly<Record<string, string>>;

export interface DraftStore {
  text(agentId: string): string;
  set(agentId: string, text: string): void;
  /** Calls `listener` after each change of that agent's draft; returns the unsubscribe. */
  watch(agentId: string, listener: () => void): () => void;
}

export function createDraftStore(initial: Drafts, save: (drafts: Drafts) => void): DraftStore {
  let drafts: Drafts = initial;
  const watchers = new Map<string, Set<() => void>>();
  return {
    text: (agentId) => drafts[agentId] ?? "",
    set: (agentId, text) => {
      if ((drafts[agentId] ?? "") === text) return;
      drafts = { ...drafts, [agentId]: text };
      save(drafts);
      for (const listener of [...(watchers.get(agentId) ?? [])]) listener();
    },
    watch: (agentId, listener) => {
      const listeners = watchers.get(agentId) ?? new Set();
      watchers.set(agentId, listeners);
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
        if (listeners.size === 0 && watchers.get(agentId) === listeners) watchers.delete(agentId);
      };
    },
  };
}

/** The agent's draft as of now; the calling component is drawn again when it changes. */
export function useDraft(store: DraftStore, agentId: string): string {
  const [, setChanges] = useState(0);
  const text = store.text(agentId);
  useLayoutEffect(() => {
    const redraw = (): void => setChanges((count) => count + 1);
    const stop = store.watch(agentId, redraw);
    // A change between this draw and the watch would otherwise go unseen.
    if (store.text(agentId) !== text) redraw();
    return stop;
  }, [store, agentId]);
  return text;
}
