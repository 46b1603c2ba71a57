// Markdown documents drawn in the inspector's preview tab. Search marks are
// the message stream's business and are not drawn here. Every text is drawn
// with a few marks on a character, as in the stream.
import type { JSX } from "preact";
import { drawnText } from "../chat/drawnText";
import { openableLinkTarget } from "../chat/linkTarget";
import { parseMarkdownInline, type MarkdownBlock } from "../chat/markdown";
import { INSPECTOR_TABLE, sidewaysScroll, tableName } from "../components/sidewaysScroll";
import { spokenText } from "../chat/spokenText";
import { AlignedTable } from "./InspectorWidgets";

export function renderInspectorInline(text: string): JSX.Element[] {
  return parseMarkdownInline(text).map((token, index) => {
    const drawn = drawnText(token.text);
    switch (token.type) {
      case "code":
        return (
          <code key={index} class="zun-ins-md-inline-code">
            {drawn}
          </code>
        );
      case "bold":
        return <strong key={index}>{drawn}</strong>;
      case "italic":
        return <em key={index}>{drawn}</em>;
      case "link": {
        const target = openableLinkTarget(token.href);
        if (target !== null) {
          return (
            <a key={index} class="zun-ins-md-link" href={target} title={target} target="_blank" rel="noopener noreferrer">
              {drawn}
            </a>
          );
        }
        return <span key={index}>{drawn}</span>;
      }
      default:
        return <span key={index}>{drawn}</span>;
    }
  });
}

function MarkdownBlockView({ block }: { block: MarkdownBlock }): JSX.Element {
  switch (block.type) {
    case "heading": {
      const level = Math.min(6, Math.max(1, block.level));
      const Heading = `h${level}` as "h1";
      return <Heading class={`zun-ins-md-h zun-ins-md-h${level}`}>{renderInspectorInline(block.text)}</Heading>;
    }
    case "paragraph":
      return <p class="zun-ins-md-p">{renderInspectorInline(block.text)}</p>;
    case "blockquote":
      return <blockquote class="zun-ins-md-quote">{renderInspectorInline(block.text)}</blockquote>;
    case "plain":
      return <p class="zun-ins-md-p zun-md-plain">{drawnText(block.text)}</p>;
    case "list": {
      const List = block.ordered ? "ol" : "ul";
      return (
        <List class="zun-ins-md-list">
          {block.items.map((item, index) => (
            <li key={index}>{renderInspectorInline(item)}</li>
          ))}
        </List>
      );
    }
    case "code":
      return <pre class="zun-ins-md-pre">{drawnText(block.code)}</pre>;
    case "table":
      return (
        <section class="zun-ins-md-table-wrap" {...sidewaysScroll(tableName(block.headers.map(spokenText), INSPECTOR_TABLE))}>
          <AlignedTable headers={block.headers} rows={block.rows} alignments={block.alignments} />
        </section>
      );
  }
}

export function InspectorMarkdown({ blocks }: { blocks: readonly MarkdownBlock[] }): JSX.Element {
  return (
    <div class="zun-ins-md-preview">
      {blocks.map((block, index) => (
        <MarkdownBlockView key={index} block={block} />
      ))}
    </div>
  );
}
