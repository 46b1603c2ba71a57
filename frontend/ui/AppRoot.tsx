import { windowKind } from "./windowKind";

// Plain roots until the real window roots land; they render nothing but the
// element a window's screens will hang from.
function MainWindow() {
  return <div class="zun-window" data-window="main" />;
}

function QuickLauncherWindow() {
  return <div class="zun-window" data-window="quick-launcher" />;
}

export function AppRoot({ query = globalThis.location?.search ?? "" }: { query?: string }) {
  return windowKind(query) === "quick-launcher" ? <QuickLauncherWindow /> : <MainWindow />;
}
