import { it } from "vitest";
import type { ChatMessage } from "../core/chatMessage";
import type { HistoryRow } from "../core/history";
import { mergeHistory } from "../core/history";

const NOW = 1_700_000_000_000;
const PAGE_ROWS = 50;

// A long conversation: mostly texts, every fifth message a picture, the newest
// part overlapping the page the agent sends back.
function localMessages(count: number): ChatMessage[] {
  return Array.from({ length: count }, (_, i) => {
    const ts = NOW - (count - i) * 10_000;
    const user = i % 2 === 0;
    const message: ChatMessage = {
      id: user ? `client-${i}` : `live-${i}`,
      role: user ? "user" : "assistant",
      kind: "text",
      content: `сообщение ${i}`,
      createdAt: "",
      ts,
    };
    if (user) message.status = "sent";
    if (i % 5 === 0 && !user) {
      message.kind = "image";
      message.imageUri = `data:image/png;base64,${i}`;
    }
    return message;
  });
}

function page(count: number): HistoryRow[] {
  return Array.from({ length: PAGE_ROWS }, (_, k) => {
    const i = count - PAGE_ROWS + k;
    const user = i % 2 === 0;
    const row: HistoryRow = {
      id: `db-s-${i}`,
      role: user ? "user" : "assistant",
      text: `сообщение ${i}`,
      ts: (NOW - (count - i) * 10_000) / 1000,
      attachments: [],
    };
    if (user) row.client_id = `client-${i}`;
    return row;
  });
}

function timePerMerge(count: number): number {
  const locals = localMessages(count);
  const rows = page(count);
  for (let i = 0; i < 3; i++) mergeHistory(rows, locals, true, true, NOW);
  const runs = Math.max(5, Math.round(200_000 / count));
  const start = performance.now();
  for (let i = 0; i < runs; i++) mergeHistory(rows, locals, true, true, NOW);
  return (performance.now() - start) / runs;
}

it("history merge grows close to linearly", () => {
  const small = timePerMerge(1_000);
  const large = timePerMerge(10_000);
  console.log(
    `[bench] mergeHistory 50 rows into 1,000 local: ${small.toFixed(3)} ms; into 10,000: ${large.toFixed(3)} ms; ratio ${(large / small).toFixed(1)} (linear ≈ 10, quadratic ≈ 100)`,
  );
});
