import { describe, expect, it } from "vitest";
import { agentArchive, NO_ARCHIVE } from "./archivedFiles";

describe("an agent's archive", () => {
  it("downloads a file once, tries a failed one again, and says when the agent cannot be reached", async () => {
    const requested: string[] = [];
    let fail = true;
    const connection = {
      async requestFile(id: string) {
        requested.push(id);
        if (id === "flaky" && fail) throw new Error("offline");
        return `zun-archive/d/${id}`;
      },
      async cancelFile() {},
    };
    const archive = agentArchive("agent-once", () => connection);
    expect(await Promise.all([archive.localPath("a"), archive.localPath("a")])).toEqual(["zun-archive/d/a", "zun-archive/d/a"]);
    await expect(archive.localPath("flaky")).rejects.toThrow("offline");
    fail = false;
    expect(await archive.localPath("flaky")).toBe("zun-archive/d/flaky");
    expect(requested).toEqual(["a", "flaky", "flaky"]);
    // Another agent's file of the same id is its own download.
    expect(await agentArchive("agent-other", () => connection).localPath("a")).toBe("zun-archive/d/a");
    expect(requested).toHaveLength(4);
    await expect(agentArchive("agent-gone", () => undefined).localPath("a")).rejects.toThrow(NO_ARCHIVE);
  });
});
