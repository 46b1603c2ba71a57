import { describe, expect, it } from "vitest";
import type { SessionItem } from "../../core/agentPool";
import { sessionViews } from "./sessionViews";

describe("sessionViews", () => {
  it("maps the agent's rows and drops the ones that cannot be opened", () => {
    const rows = [
      { session_key: "s1", title: "План", last_ts: 1_700_000_000 },
      { session_key: "s2" },
      { session_key: "s3", title: 7, last_ts: Number.NaN },
      { session_key: "s4", last_ts: "yesterday" },
      { session_key: "" },
      { title: "без ключа" },
      { session_key: 42 },
    ] as unknown as SessionItem[];
    expect(sessionViews(rows, "a1")).toEqual([
      { id: "s1", title: "План", agentId: "a1", preview: "", updatedAt: 1_700_000_000_000 },
      { id: "s2", title: "", agentId: "a1", preview: "", updatedAt: 0 },
      { id: "s3", title: "", agentId: "a1", preview: "", updatedAt: 0 },
      { id: "s4", title: "", agentId: "a1", preview: "", updatedAt: 0 },
    ]);
  });
});
