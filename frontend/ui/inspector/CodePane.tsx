// The "code" tab: highlighted code with line numbers, diffs with old and new
// line numbers, and wide tables.
import type { CSSProperties, JSX } from "preact";
import type { Artifact } from "./artifacts";
import type { ParsedDiff } from "./diff";
import type { HighlightToken } from "./highlight";
import { ActionButton, AlignedTable, CopyButton, EmptyState, ToolbarTitle } from "./InspectorWidgets";
import type { ArtifactView } from "./panelModel";
import type { ParsedTable } from "./table";

// Keeps an empty line one line high.
const BLANK = " ";

export interface CodePaneProps {
  artifact: Artifact | null;
  view: ArtifactView | null;
  badge: string;
  wrap: boolean;
  copied: boolean;
  onToggleWrap: () => void;
  onCopy: () => void;
  onSave: () => void;
}

function lineStyle(wrap: boolean): CSSProperties {
  return wrap ? { whiteSpace: "pre-wrap", overflowWrap: "anywhere" } : { whiteSpace: "pre" };
}

function DiffStats({ diff }: { diff: ParsedDiff }): JSX.Element {
  return (
    <span class="zun-ins-diff-stats">
      <span class="is-add">+{diff.additions}</span> / <span class="is-del">-{diff.deletions}</span>
    </span>
  );
}

function DiffView({ diff, wrap }: { diff: ParsedDiff; wrap: boolean }): JSX.Element {
  return (
    <div class="zun-ins-code-scroll" style={{ overflowX: wrap ? "hidden" : "auto" }}>
      <table class="zun-ins-diff-table">
        <tbody>
          {diff.lines.map((line, index) => (
            <tr key={index} class={`zun-ins-diff-row is-${line.kind}`}>
              <td class="zun-ins-diff-ln">{line.oldLineNum ?? ""}</td>
              <td class="zun-ins-diff-ln">{line.newLineNum ?? ""}</td>
              <td class="zun-ins-diff-text" style={lineStyle(wrap)}>
                {line.text === "" ? BLANK : line.text}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

function WideTable({ table }: { table: ParsedTable }): JSX.Element {
  return (
    <div class="zun-ins-wide-table-wrap">
      <AlignedTable className="zun-ins-wide-table" numbered headers={table.headers} rows={table.rows} alignments={table.alignments} />
    </div>
  );
}

function CodeLines({ lines, wrap }: { lines: HighlightToken[][]; wrap: boolean }): JSX.Element {
  return (
    <div class="zun-ins-code-scroll" style={{ overflowX: wrap ? "hidden" : "auto" }}>
      <div class="zun-ins-code-lines">
        {lines.map((tokens, index) => (
          <div key={index} class="zun-ins-code-line">
            <span class="zun-ins-line-num">{index + 1}</span>
            <span class="zun-ins-line-code" style={lineStyle(wrap)}>
              {tokens.length === 0 || tokens.every((token) => token.text === "")
                ? BLANK
                : tokens.map((token, at) =>
                    token.kind === "plain" ? (
                      token.text
                    ) : (
                      <span key={at} class={`zun-tok-${token.kind}`}>
                        {token.text}
                      </span>
                    ),
                  )}
            </span>
          </div>
        ))}
      </div>
    </div>
  );
}

export function CodePane(props: CodePaneProps): JSX.Element {
  const { artifact, view } = props;
  if (!artifact || !view) {
    return (
      <div class="zun-ins-pane">
        <EmptyState icon="code" title="Нет выбранного артефакта">
          Нажмите на блок кода, diff или широкую таблицу в чате, чтобы открыть их в полноразмерном инспекторе.
        </EmptyState>
      </div>
    );
  }
  return (
    <div class="zun-ins-pane">
      <div class="zun-ins-toolbar">
        <div class="zun-ins-toolbar-meta">
          <ToolbarTitle badge={props.badge} name={artifact.filePath || artifact.title} />
          {view.kind === "diff" && <DiffStats diff={view.diff} />}
          {view.kind === "table" && (
            <span class="zun-ins-sub-badge">
              {view.table.rows.length} строк · {view.table.headers.length} кол.
            </span>
          )}
        </div>
        <div class="zun-ins-toolbar-actions">
          {view.kind !== "table" && (
            <ActionButton
              icon="wrap"
              label="Перенос"
              title="Переключение переноса строк"
              active={props.wrap}
              onClick={props.onToggleWrap}
            />
          )}
          <CopyButton copied={props.copied} onCopy={props.onCopy} />
          <ActionButton icon="save" label="Сохранить на диск" onClick={props.onSave} />
        </div>
      </div>
      {view.kind === "diff" && <DiffView diff={view.diff} wrap={props.wrap} />}
      {view.kind === "table" && <WideTable table={view.table} />}
      {view.kind === "lines" && <CodeLines lines={view.lines} wrap={props.wrap} />}
    </div>
  );
}
