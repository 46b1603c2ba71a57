// Every row of a conversation is found by its id (the window's rows carry it,
// the person's actions name it), so no two rows may share one, whatever ids
// the agent's frames and history rows bring. The person's own message keeps
// its id; any other row that repeats an id is shown under one of its own.

import type { MessageView } from "./snapshot";

const AGENT_SIDE = "#agent";

/** Gives each view in `views` (in place) an id no other view has. */
export function distinctViewIds(views: MessageView[]): void {
  const own = new Set(views.filter((view) => view.role === "user").map((view) => view.id));
  const taken = new Set<string>();
  views.forEach((view, index) => {
    let id = view.id;
    const ownRow = view.role === "user" && !taken.has(id);
    if (!ownRow && (taken.has(id) || own.has(id))) {
      id = `${view.id}${AGENT_SIDE}`;
      for (let n = 2; taken.has(id) || own.has(id); n++) id = `${view.id}${AGENT_SIDE}${n}`;
      views[index] = { ...view, id };
    }
    taken.add(id);
  });
}
