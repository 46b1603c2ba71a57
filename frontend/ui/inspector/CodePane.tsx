// The "code" tab: highlighted code with line numbers, diffs with old and new
// line numbers, and wide tables. Each view builds rows while they fit the
// budget of one message and shows the rest as its text in one last row: a
// quarter of a million numbered lines took the window minutes to lay out.
import type { CSSProperties, JSX } from "preact";
import { useMemo } from "preact/hooks";
import { drawnText } from "../chat/drawnText";
import { INSPECTOR_TABLE, sidewaysScroll, tableName } from "../components/sidewaysScroll";
import { fittingCount } from "../chat/messageBudget";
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

// A diff row: the row and its three cells.
const DIFF_ROW_ELEMENTS = 4;
// A code line: the line, its number and its code; a coloured token is one more.
const lineElements = (tokens: readonly HighlightToken[]) =>
  tokens.reduce((sum, token) => (token.kind === "plain" ? sum : sum + 1), 3);
const lineText = (tokens: readonly HighlightToken[]) => tokens.map((token) => token.text).join("");

function DiffView({ diff, wrap }: { diff: ParsedDiff; wrap: boolean }): JSX.Element {
  const shown = fittingCount(diff.lines, () => DIFF_ROW_ELEMENTS);
  const rest = useMemo(() => drawnText(diff.lines.slice(shown).map((line) => line.text).join("\n")), [diff, shown]);
  return (
    <section class="zun-ins-code-scroll" style={{ overflowX: wrap ? "hidden" : "auto" }} {...sidewaysScroll("Изменения в инспекторе", wrap)}>
      <table class="zun-ins-diff-table">
        <tbody>
          {diff.lines.slice(0, shown).map((line, index) => (
            <tr key={index} class={`zun-ins-diff-row is-${line.kind}`}>
              <td class="zun-ins-diff-ln">{line.oldLineNum ?? ""}</td>
              <td class="zun-ins-diff-ln">{line.newLineNum ?? ""}</td>
              <td class="zun-ins-diff-text" style={lineStyle(wrap)}>
                {line.text === "" ? BLANK : drawnText(line.text)}
              </td>
            </tr>
          ))}
          {shown < diff.lines.length && (
            <tr class="zun-ins-diff-row is-context">
              <td class="zun-ins-diff-ln" />
              <td class="zun-ins-diff-ln" />
              <td class="zun-ins-diff-text" style={lineStyle(wrap)}>
                {rest}
              </td>
            </tr>
          )}
        </tbody>
      </table>
    </section>
  );
}

// A table row: the row, its number and its cells.
const tableRowElements = (cells: readonly string[]) => 2 + cells.length;
const rowText = (cells: readonly string[]) => cells.join(" | ");
const REST_STYLE: CSSProperties = { padding: "5px 10px", whiteSpace: "pre" };

function WideTable({ table }: { table: ParsedTable }): JSX.Element {
  const fitting = useMemo(() => fittingCount([table.headers, ...table.rows], tableRowElements), [table]);
  const shown = Math.max(0, fitting - 1);
  const rest = useMemo(() => drawnText(table.rows.slice(shown).map(rowText).join("\n")), [table, shown]);
  return (
    <section class="zun-ins-wide-table-wrap" {...sidewaysScroll(tableName(table.headers, INSPECTOR_TABLE))}>
      {fitting === 0 ? (
        <div style={REST_STYLE}>{drawnText([table.headers, ...table.rows].map(rowText).join("\n"))}</div>
      ) : (
        <AlignedTable
          className="zun-ins-wide-table"
          numbered
          headers={table.headers}
          rows={table.rows.slice(0, shown)}
          alignments={table.alignments}
          rest={shown < table.rows.length ? rest : undefined}
        />
      )}
    </section>
  );
}

function CodeLines({ lines, wrap }: { lines: HighlightToken[][]; wrap: boolean }): JSX.Element {
  const shown = useMemo(() => fittingCount(lines, lineElements), [lines]);
  const rest = useMemo(() => drawnText(lines.slice(shown).map(lineText).join("\n")), [lines, shown]);
  return (
    <section class="zun-ins-code-scroll" style={{ overflowX: wrap ? "hidden" : "auto" }} {...sidewaysScroll("Код в инспекторе", wrap)}>
      <div class="zun-ins-code-lines">
        {lines.slice(0, shown).map((tokens, index) => (
          <div key={index} class="zun-ins-code-line">
            <span class="zun-ins-line-num">{index + 1}</span>
            <span class="zun-ins-line-code" style={lineStyle(wrap)}>
              {tokens.length === 0 || tokens.every((token) => token.text === "")
                ? BLANK
                : tokens.map((token, at) =>
                    token.kind === "plain" ? (
                      drawnText(token.text)
                    ) : (
                      <span key={at} class={`zun-tok-${token.kind}`}>
                        {drawnText(token.text)}
                      </span>
                    ),
                  )}
            </span>
          </div>
        ))}
        {shown < lines.length && (
          <div class="zun-ins-code-line">
            <span class="zun-ins-line-num" />
            <span class="zun-ins-line-code" style={lineStyle(wrap)}>
              {rest}
            </span>
          </div>
        )}
      </div>
    </section>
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
