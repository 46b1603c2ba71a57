// The inspector inside the main window's workspace: the artifacts of the
// conversation, the agent's background tasks and the current session's files.
import { useMemo } from "preact/hooks";
import type { InspectorContext } from "../chat/WorkspaceShell";
import { ArtifactInspector } from "../inspector/ArtifactInspector";
import { extractArtifacts, type SessionFile } from "../inspector/artifacts";
import type { BackgroundTask, MessageView } from "../snapshot";

export interface MainInspectorProps {
  context: InspectorContext;
  messages: readonly MessageView[];
  files: readonly SessionFile[];
  tasks: readonly BackgroundTask[];
  onRefreshTasks(): void;
  onSaveArchiveFile(file: SessionFile): Promise<boolean>;
}

export function MainInspector({ context, messages, files, tasks, onRefreshTasks, onSaveArchiveFile }: MainInspectorProps) {
  const artifacts = useMemo(() => extractArtifacts(messages), [messages]);
  return (
    <ArtifactInspector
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
