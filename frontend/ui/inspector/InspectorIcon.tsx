// The inspector's icons: shared line icons at 16 px by default. Task kinds
// name two of them by what they stand for.
import type { JSX } from "preact";
import { LineIcon, type LineIconName } from "../components/LineIcon";

export type InspectorIconName =
  | "close"
  | "copy"
  | "check"
  | "save"
  | "refresh"
  | "wrap"
  | "table"
  | "image"
  | "markup"
  | "code"
  | "document"
  | "subagent"
  | "process"
  | "cron"
  | "fit";

const LINE_ICON: Readonly<Record<InspectorIconName, LineIconName>> = {
  close: "close",
  copy: "copy",
  check: "check",
  save: "save",
  refresh: "refresh",
  wrap: "wrap",
  table: "table",
  image: "image",
  markup: "markup",
  code: "code",
  document: "document",
  subagent: "subagent",
  process: "terminal",
  cron: "clock",
  fit: "fit",
};

export function InspectorIcon({ name, size = 16, className }: { name: InspectorIconName; size?: number; className?: string }): JSX.Element {
  return <LineIcon name={LINE_ICON[name]} size={size} {...(className === undefined ? {} : { className })} />;
}
