// Runs in the browser: the artifact inspector mounted alone on the page.
import { h, render } from "preact";
import { ArtifactInspector } from "../../ui/inspector/ArtifactInspector";
import type { Artifact } from "../../ui/inspector/artifacts";

export function mountInspector(artifacts: Artifact[], selectedArtifactId: string): void {
  const root = document.createElement("div");
  root.id = "inspector-root";
  document.body.appendChild(root);
  render(h(ArtifactInspector, { artifacts, selectedArtifactId, onClose: () => {} }), root);
}
