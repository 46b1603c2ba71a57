// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell, type FakeAnswer } from "../../testing/fakeShell";
import { captureRegionScreenshot } from "./captureRegionScreenshot";
import { keyHint } from "../components/keyHint";

const shot = {
  ok: true,
  path: "/tmp/.tmpabc123.png",
  width: 10,
  height: 10,
  sizeBytes: 120,
  sha256: "ab",
  mime: "image/png",
  base64Preview: "iVBO",
};

afterEach(() => {
  removeFakeShell();
  vi.restoreAllMocks();
});

describe("captureRegionScreenshot", () => {
  it("explains outside the desktop shell that a picture can be pasted", async () => {
    const result = await captureRegionScreenshot();
    expect(result).toMatchObject({ ok: false, cancelled: false });
    expect("error" in result && result.error).toContain(`настольном приложении. В браузере вставьте изображение через ${keyHint("V")}.`);
  });

  type ModeAnswers = { selection?: FakeAnswer; region?: FakeAnswer };
  it.each<[string, ModeAnswers, unknown, string[]]>([
    ["a selection capture", { selection: { result: shot } }, shot, ["selection"]],
    ["a cancelled selection", { selection: { result: { ok: false, cancelled: true } } }, { ok: false, cancelled: true }, ["selection"]],
    [
      "a plain failure, without retrying",
      { selection: { result: { ok: false, error: "нет дисплея" } }, region: { result: shot } },
      { ok: false, error: "нет дисплея" },
      ["selection"],
    ],
    [
      "the region capture when selection is an unknown mode",
      { selection: { result: { ok: false, error: "Unknown Screenshot Mode: selection" } }, region: { result: shot } },
      shot,
      ["selection", "region"],
    ],
    [
      "the first answer when the retry gives none",
      { selection: { result: { ok: false, error: "unknown screenshot mode" } }, region: { error: "boom" } },
      { ok: false, error: "unknown screenshot mode" },
      ["selection", "region"],
    ],
    ["its own failure when the command gives nothing", { selection: { error: "Command capture_screenshot not found" } }, { ok: false, error: "Не удалось сделать скриншот области" }, ["selection"]],
  ])("returns %s", async (_label, answers, expected, modes) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const shell = installFakeShell();
    shell.answer("capture_screenshot", (args) => {
      const answer = answers[(args as { mode: "selection" | "region" }).mode];
      if (!answer) throw "no answer";
      if ("error" in answer) throw answer.error;
      return answer.result;
    });
    expect(await captureRegionScreenshot()).toEqual(expected);
    expect(shell.calls.map((call) => (call.args as { mode: string }).mode)).toEqual(modes);
  });
});
