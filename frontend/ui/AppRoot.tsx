import { QuickLauncherWindow } from "./launcher";
import { MainWindow } from "./main/MainWindow";
import { windowKind } from "./windowKind";

export function AppRoot({ query = globalThis.location?.search ?? "" }: { query?: string }) {
  return windowKind(query) === "quick-launcher" ? <QuickLauncherWindow /> : <MainWindow />;
}
