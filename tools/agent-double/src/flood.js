// A flood of agent messages at a steady rate, as a busy agent or a channel
// relaying a crowd would send them. Each message is kept in the current
// session's history like any reply, so a history page can bring it back. A
// flood of pictures (`image`: the frame's `mime`, `name` and `data_b64`)
// sends the one picture `count` times under ids of their own, live only.
const MAX_COUNT = 100_000;

export async function flood(host, body) {
  const count = Number(body.count);
  if (!Number.isSafeInteger(count) || count < 1 || count > MAX_COUNT) throw new Error(`count must be 1 to ${MAX_COUNT}`);
  const perSecond = Number(body.perSecond ?? 1100);
  if (!(perSecond > 0)) throw new Error("perSecond must be above 0");
  const text = String(body.text ?? "Сообщение");
  // A later flood into the same conversation goes on numbering where an earlier one stopped.
  const first = Number(body.from ?? 1);
  if (!Number.isSafeInteger(first)) throw new Error("from must be an integer");
  const image = body.image;
  if (image !== undefined && (typeof image?.data_b64 !== "string" || typeof image?.mime !== "string")) {
    throw new Error("image needs mime and data_b64");
  }
  const [connection] = host.targets(body.conn);
  const session = host.session();
  const started = Date.now();
  let sent = 0;
  while (sent < count && !connection.closed) {
    const wait = started + (sent * 1000) / perSecond - Date.now();
    // Even behind its pace the flood lets the double read between messages: a
    // frame the client sent meanwhile is logged when it arrives, not once the
    // whole flood is out. Pictures are sealed on a thread of their own, which
    // takes a tenth of a second or more each.
    await new Promise((resolve) => (wait > 0 ? setTimeout(resolve, wait) : setImmediate(resolve)));
    if (connection.closed) break;
    sent += 1;
    // Pages of history are asked for before a row's time: two rows at one
    // time could not both be reached, so each gets its own millisecond.
    const lastMs = Math.round((session.messages.at(-1)?.ts ?? 0) * 1000);
    const ms = Math.max(Date.now(), lastMs + 1);
    const number = first + sent - 1;
    if (image !== undefined) {
      await connection.sendAside({ t: "image", id: `flood-${number}`, name: `${image.name ?? "picture"}-${number}`, mime: image.mime, data_b64: image.data_b64 });
      continue;
    }
    const message = { id: `flood-${number}`, role: "assistant", text: `${text} ${number}`, ts: ms / 1000 };
    session.messages.push(message);
    connection.send({ t: "msg", ...message });
  }
  return { conn: connection.id, sent, ms: Date.now() - started };
}
