// Runs in the browser: the composer with its own draft and attachment list,
// so a test can paste and drop real files.
import { render } from "preact";
import { ComposerHarness, newComposerRecord } from "../../testing/ComposerHarness";

export interface ShownAttachment {
  name: string;
  kind: string;
  mime: string;
  sizeBytes: number;
  previewUrl: string | null;
  hasFile: boolean;
}

const record = newComposerRecord();

export function mountComposer(): void {
  const host = document.createElement("div");
  host.id = "composer-under-test";
  document.body.replaceChildren(host);
  // A style without pictures: every tool icon falls back to its line icon.
  render(<ComposerHarness record={record} iconStyle="icons-missing" />, host);
}

export function shownAttachments(): ShownAttachment[] {
  return record.attachments.map((a) => ({
    name: a.name,
    kind: a.kind,
    mime: a.mime,
    sizeBytes: a.sizeBytes,
    previewUrl: a.previewUrl ?? null,
    hasFile: a.file instanceof File,
  }));
}
