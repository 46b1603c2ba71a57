import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { describe, it } from "node:test";
import { BULK_BYTES } from "../src/bulk.js";
import { AgentHost } from "../src/host.js";
import { handleRequest } from "../src/requests.js";

/** The agent's side of one connection, without a socket: what it would write is kept. */
function agentSide() {
  const sent = [];
  const connection = { host: new AgentHost(), transfers: new Map(), closed: false, send: (frame) => sent.push(frame), event() {} };
  return { host: connection.host, sent, take: (frame) => handleRequest(connection, frame) };
}

/** An upload as the socket hands its chunks over: their bytes already decoded. */
function upload(take, id, chunks, size = chunks.reduce((sum, chunk) => sum + chunk.length, 0)) {
  take({ t: "upload_start", id, name: `${id}.bin`, mime: "application/octet-stream", size });
  chunks.forEach((bytes, seq) => take({ t: "upload_chunk", id, seq, [BULK_BYTES]: bytes }));
  take({ t: "upload_end", id });
}

// `head -c 2147483648 /dev/zero | sha256sum`
const TWO_GIB_OF_ZEROS = "a7c744c13cc101ed66c29f672f92455547889cc586ce6d44fe76ae824958ea51";

describe("uploads", () => {
  it("takes a file of 2 GiB, hashes it as it comes and keeps it for the archive", () => {
    const { host, sent, take } = agentSide();
    const chunk = Buffer.alloc(8 * 1024 * 1024);
    upload(take, "big", Array(256).fill(chunk));
    assert.deepEqual(sent.map((f) => f.t), ["upload_ready", "upload_complete"]);
    assert.equal(host.uploads.get("big").sha256, TWO_GIB_OF_ZEROS);

    take({ t: "msg", id: "with-big", text: "большой", attachment_ids: ["big"] });
    const row = host.session().messages.find((m) => m.id === "with-big");
    assert.equal(row.attachments[0].size, 2 ** 31);
    assert.equal(host.archive.get(row.attachments[0].id).sha256, TWO_GIB_OF_ZEROS);
  });

  it("hands an uploaded file back byte for byte in the archive's own chunks", async () => {
    const { host, sent, take } = agentSide();
    const bytes = Buffer.from(Array.from({ length: 600_001 }, (_, i) => (i * 31) & 255));
    // Pieces of a size unrelated to the archive's 262,144, so its chunks cross them.
    const pieces = [0, 100_000, 250_000, 250_001, 599_999].map((start, i, starts) => bytes.subarray(start, starts[i + 1] ?? bytes.length));
    upload(take, "pieces", pieces);
    take({ t: "msg", id: "with-pieces", text: "файл", attachment_ids: ["pieces"] });
    const id = host.session().messages.find((m) => m.id === "with-pieces").attachments[0].id;
    take({ t: "file_get", id, req: "r1" });
    while (!sent.some((f) => f.t === "file_end")) await new Promise((resolve) => setImmediate(resolve));
    const begin = sent.find((f) => f.t === "file_begin");
    assert.equal(begin.sha256, createHash("sha256").update(bytes).digest("hex"));
    const back = Buffer.concat(sent.filter((f) => f.t === "file_chunk").map((f) => Buffer.from(f.data_b64, "base64")));
    assert.ok(back.equals(bytes));
  });

  it("refuses an upload that does not add up to its stated size", () => {
    for (const [size, chunks] of [[6, [Buffer.from("hello")]], [4, [Buffer.from("hello")]]]) {
      const { sent, take } = agentSide();
      upload(take, "u", chunks, size);
      assert.deepEqual(sent.filter((f) => f.t !== "upload_ready"), [{ t: "error", code: "bad_upload", message: `received 5 of ${size} bytes`, id: "u" }]);
    }
  });
});
