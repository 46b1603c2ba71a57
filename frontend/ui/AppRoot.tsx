import { QuickLauncherWindow } from "./launcher";
import { windowKind } from "./windowKind";

// A plain root until the real main window root lands; it renders nothing but
// the element the window's screens will hang from.
function MainWindow() {
  return <div class="zun-window" data-window="main" />;
}

export function AppRoot({ query = globalThis.location?.search ?? "" }: { query?: string }) {
  return windowKind(query) === "quick-launcher" ? <QuickLauncherWindow /> : <MainWindow />;
}
