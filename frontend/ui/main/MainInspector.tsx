// The inspector inside the main window's workspace: the artifacts of the
// conversation, the agent's background tasks and the current session's files.
import { useMemo } from "preact/hooks";
import type { InspectorContext } from "../chat/WorkspaceShell";
import { ArtifactInspector } from "../inspector/ArtifactInspector";
import { extractArtifacts, type SessionFile } from "../inspector/artifacts";
import type { InspectorTab } from "../inspector/format";
import type { BackgroundTask, MessageView } from "../snapshot";

/** Where the person left the inspector: its tab, and the artifact asked for then. */
export interface InspectorPlace {
  tab: InspectorTab;
  artifactId: string | null;
}

export interface MainInspectorProps {
  context: InspectorContext;
  /** Outlives the panel, so a reopened inspector comes back where it was left. */
  place: { current: InspectorPlace | null };
  messages: readonly MessageView[];
  files: readonly SessionFile[];
  tasks: readonly BackgroundTask[];
  onRefreshTasks(): void;
  onSaveArchiveFile(file: SessionFile): Promise<boolean>;
}

export function MainInspector({ context, place, messages, files, tasks, onRefreshTasks, onSaveArchiveFile }: MainInspectorProps) {
  const artifacts = useMemo(() => extractArtifacts(messages), [messages]);
  // An artifact asked for anew opens on its own tab, not on the one left.
  const asked = context.selectedArtifact?.id ?? null;
  const left = place.current;
  return (
    <ArtifactInspector
      sessionTitle={context.activeSession?.title}
      initialTab={left !== null && left.artifactId === asked ? left.tab : undefined}
      onTabChange={(tab) => {
        place.current = { tab, artifactId: asked };
      }}
      artifacts={artifacts}
      selectedArtifact={context.selectedArtifact}
      onSelectArtifact={context.onSelectArtifact}
      onClose={context.onClose}
      files={files}
      tasks={tasks}
      onRefreshTasks={onRefreshTasks}
      onSaveArchiveFile={onSaveArchiveFile}
    />
  );
}
