// Files on disk the page uses. Those the program handed out to it (chosen in
// its open dialog, captured) stay readable only until the page lets them go;
// files of its own storage (an agent's media, a file fetched from an agent's
// archive) are spared by the agent's limit on kept files while the page
// holds them, so a file the person saves or sends is never taken from under
// them by what an agent sends meanwhile. Each holder (the composer, each
// outbox, a message being sent, a save) says which paths it holds now; a path
// no holder names any more is let go after a moment, so one handed from
// holder to holder (a download, then the save that copies it) is never let
// go on the way.
const LET_GO_AFTER_MS = 2_000;

/** What the core does with the page's holds: the core's commands, in the main window. */
export interface DiskFileKeeper {
  /** Resolves once the core spares the file of the page's storage. */
  hold(path: string): Promise<void>;
  letGo(path: string): void;
}

const holders = new Map<string, ReadonlySet<string>>();
const waiting = new Set<string>();
// Files of the page's storage the core was asked to spare and not yet let go.
const spared = new Set<string>();
let keeper: DiskFileKeeper = { hold: () => Promise.resolve(), letGo: () => {} };
let holdSeq = 0;

export function setDiskFileKeeper(next: DiskFileKeeper): void {
  keeper = next;
}

/** A path the program handed out (absolute) or one of the page's own storage. */
const isStoragePath = (path: string): boolean => path.startsWith("zun-agents/") || path.startsWith("zun-archive/");
const isDiskPath = (path: string | undefined): path is string => path !== undefined && (path.startsWith("/") || isStoragePath(path));
const held = (path: string): boolean => [...holders.values()].some((paths) => paths.has(path));

function letGoLater(path: string): void {
  if (waiting.has(path)) return;
  waiting.add(path);
  setTimeout(() => {
    waiting.delete(path);
    if (held(path)) return;
    spared.delete(path);
    keeper.letGo(path);
  }, LET_GO_AFTER_MS);
}

/**
 * `holder` now holds exactly `paths` (paths that are not on disk are
 * ignored). Resolves once the core spares every newly held file of the
 * page's storage; a use that must not race the agent's limit waits for it.
 */
export function holdDiskFiles(holder: string, paths: Iterable<string | undefined>): Promise<void> {
  const before = holders.get(holder);
  const now = new Set([...paths].filter(isDiskPath));
  if (now.size === 0) holders.delete(holder);
  else holders.set(holder, now);
  const asked: Promise<void>[] = [];
  for (const path of now) {
    if (!isStoragePath(path) || spared.has(path)) continue;
    spared.add(path);
    asked.push(keeper.hold(path).catch(() => undefined));
  }
  for (const path of before ?? []) if (!now.has(path) && !held(path)) letGoLater(path);
  return Promise.all(asked).then(() => undefined);
}

/** Runs `use` with the file at `path` held, and lets it go after. */
export async function whileHeld<T>(path: string, use: () => Promise<T>): Promise<T> {
  holdSeq += 1;
  const holder = `use:${holdSeq}`;
  await holdDiskFiles(holder, [path]);
  try {
    return await use();
  } finally {
    void holdDiskFiles(holder, []);
  }
}

/** A holder of its own, for a use that learns its path later (a save whose file is still being fetched). */
export function newDiskFileHolder(what: string): string {
  holdSeq += 1;
  return `${what}:${holdSeq}`;
}
