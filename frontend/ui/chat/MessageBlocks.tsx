// The block layout of one message's text: paragraphs, headings, quotes,
// lists, code cards and table cards.

import type { JSX } from "preact";
import { fencedArtifact, type Artifact } from "../inspector/artifacts";
import { sidewaysScroll, tableName } from "../components/sidewaysScroll";
import { spokenText } from "./spokenText";
import { CodeCard } from "./CodeCard";
import { drawnText } from "./drawnText";
import { highlightMatches, type MarksLeft } from "./highlightMatches";
import { InlineMarkdown } from "./InlineMarkdown";
import type { MarkdownBlock } from "./markdown";
import { MARKED_HITS_PER_MESSAGE } from "./messageBudget";

export interface MessageBlocksProps {
  blocks: readonly MarkdownBlock[];
  messageId: string;
  createdAt: number;
  streaming: boolean;
  searchQuery: string;
  isCurrentSearchHit: boolean;
  onInspectArtifact?: (artifact: Artifact) => void;
}

const StreamCursor = () => <span class="zun-stream-cursor" aria-hidden="true" />;

type TableBlock = Extract<MarkdownBlock, { type: "table" }>;

function TableCard({
  block,
  inline,
  onInspect,
}: {
  block: TableBlock;
  inline: (text: string) => JSX.Element;
  onInspect?: () => void;
}): JSX.Element {
  const align = (column: number) => ({ textAlign: block.alignments[column] ?? "left" });
  return (
    <div class="zun-md-table-card">
      <div class="zun-md-table-toolbar">
        <span>{`Таблица (${block.rows.length})`}</span>
        {onInspect && (
          <button type="button" class="zun-mini-btn" onClick={onInspect}>
            Открыть в инспекторе
          </button>
        )}
      </div>
      <section class="zun-md-table-scroll" {...sidewaysScroll(tableName(block.headers.map(spokenText)))}>
        <table class="zun-md-table">
          <thead>
            <tr>
              {block.headers.map((header, column) => (
                <th key={column} style={align(column)}>
                  {inline(header)}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {block.rows.map((row, index) => (
              <tr key={index}>
                {row.map((cell, column) => (
                  <td key={column} style={align(column)}>
                    {inline(cell)}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </section>
    </div>
  );
}

export function MessageBlocks(props: MessageBlocksProps): JSX.Element {
  const { blocks, messageId, createdAt, streaming, onInspectArtifact } = props;
  // One count for the whole message, taken by its texts as they render in
  // order: a query found thousands of times in one message marks the first
  // of them, and the find bar still counts them all.
  const marks: MarksLeft = { left: MARKED_HITS_PER_MESSAGE };
  const inline = (text: string) => (
    <InlineMarkdown text={text} searchQuery={props.searchQuery} isCurrentHitMessage={props.isCurrentSearchHit} marks={marks} />
  );
  const open = (artifact: Artifact) => (onInspectArtifact ? () => onInspectArtifact(artifact) : undefined);

  if (blocks.length === 0) {
    return streaming ? <p><StreamCursor /></p> : <></>;
  }
  const last = blocks.length - 1;
  return (
    <>
      {blocks.map((block, index) => {
        switch (block.type) {
          case "heading": {
            const Heading = `h${block.level}` as "h1" | "h2" | "h3" | "h4";
            return <Heading key={index}>{inline(block.text)}</Heading>;
          }
          case "paragraph":
            return (
              <p key={index}>
                {inline(block.text)}
                {streaming && index === last && <StreamCursor />}
              </p>
            );
          case "blockquote":
            return <blockquote key={index}>{inline(block.text)}</blockquote>;
          case "plain":
            return (
              <p key={index} class="zun-md-plain">
                {highlightMatches(drawnText(block.text), props.searchQuery, props.isCurrentSearchHit, marks)}
              </p>
            );
          case "list": {
            const items = block.items.map((item, n) => <li key={n}>{inline(item)}</li>);
            return block.ordered ? <ol key={index}>{items}</ol> : <ul key={index}>{items}</ul>;
          }
          case "code":
            return (
              <CodeCard
                key={index}
                code={block.code}
                language={block.language}
                onInspect={open(fencedArtifact(`art-code-${messageId}-${index}`, block.language ?? "", block.code, createdAt))}
              />
            );
          case "table":
            return (
              <TableCard
                key={index}
                block={block}
                inline={inline}
                onInspect={open({
                  id: `art-table-${messageId}-${index}`,
                  kind: "table",
                  title: block.headers[0] ? `Таблица: ${block.headers[0]}` : "Таблица",
                  content: block.rawMarkdown,
                  createdAt,
                })}
              />
            );
        }
      })}
    </>
  );
}
