export type WindowKind = "main" | "quick-launcher";

// Both windows load the same page; the quick launcher's carries ?window=quick-launcher.
export function windowKind(query: string): WindowKind {
  return new URLSearchParams(query).get("window") === "quick-launcher" ? "quick-launcher" : "main";
}
