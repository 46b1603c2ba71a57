// Files on disk the program handed out to this page (chosen in its open
// dialog, captured) keep their folders open in the core until the page lets
// them go. Each holder (the composer, each outbox, a message being sent)
// says which paths it holds now; a path no holder names any more is let go
// after a moment, so one handed from holder to holder (a message sent, then
// given back to the composer) is never let go on the way.
const LET_GO_AFTER_MS = 2_000;

const holders = new Map<string, ReadonlySet<string>>();
const waiting = new Set<string>();
let letGo: (path: string) => void = () => {};

/** Where the page lets a file go: the core's command, in the main window. */
export function setDiskFileRelease(release: (path: string) => void): void {
  letGo = release;
}

const isDiskPath = (path: string | undefined): path is string => path !== undefined && path.startsWith("/");
const held = (path: string): boolean => [...holders.values()].some((paths) => paths.has(path));

function letGoLater(path: string): void {
  if (waiting.has(path)) return;
  waiting.add(path);
  setTimeout(() => {
    waiting.delete(path);
    if (!held(path)) letGo(path);
  }, LET_GO_AFTER_MS);
}

/** `holder` now holds exactly `paths` (paths that are not on disk are ignored). */
export function holdDiskFiles(holder: string, paths: Iterable<string | undefined>): void {
  const before = holders.get(holder);
  const now = new Set([...paths].filter(isDiskPath));
  if (now.size === 0) holders.delete(holder);
  else holders.set(holder, now);
  for (const path of before ?? []) if (!now.has(path) && !held(path)) letGoLater(path);
}
