// Loaded on demand by the screens that hand a link to the desktop shell's URL opener.
import { hostInvoke } from "./hostIpc";

export function openWithShell(url: string): Promise<unknown> {
  return hostInvoke("plugin:shell|open", { path: url });
}
