// The workspace's actions over a real sealed connection to the agent double:
// each arrives as the frame the agent host reads, and offline each opens what
// it should instead.
import { describe, expect, it, vi } from "vitest";
import { controllerOnDoubleSuite, pairWithDouble } from "../../testing/controllerOnDouble";
import type { MainDialog } from "./overlay";
import { workspaceActions, type WorkspaceActions } from "./workspaceActions";

const suite = controllerOnDoubleSuite();

describe("the workspace's actions against the double", () => {
  it("online, every action sends its frame; offline, they open pairing", async () => {
    const { double, controller } = suite();
    await double.script({ reply: "none" });
    const agent = await pairWithDouble({ double, controller });
    const opened: MainDialog[] = [];
    const reported: unknown[] = [];
    const actions = (online: boolean): WorkspaceActions =>
      workspaceActions({ controller, agentId: agent.id, online, report: (error) => reported.push(error), open: (dialog) => opened.push(dialog) });
    const since = (await double.log()).at(-1)?.seq ?? 0;
    const arrived = async (t: string) => (await double.waitFor({ t, dir: "in", since })).frame;

    const online = actions(true);
    online.newSession();
    online.openChannels();
    online.openModelPicker();
    online.openSettings();
    online.selectSession("sess-2");
    online.stopStreaming();
    expect(await arrived("channels_list")).toMatchObject({ t: "channels_list" });
    expect(await arrived("devices_list")).toMatchObject({ t: "devices_list" });
    expect(await arrived("session_open")).toMatchObject({ session_key: "sess-2" });
    await vi.waitFor(async () => {
      const texts = (await double.log({ t: "msg", dir: "in", since })).map((entry) => entry.frame?.text);
      expect(texts).toEqual(["/new", "/model", "/stop"]);
    });
    expect(opened).toEqual(["channels", "models", "settings"]);
    expect(reported).toEqual([]);

    opened.length = 0;
    const before = (await double.log()).at(-1)?.seq ?? 0;
    const offline = actions(false);
    offline.newSession();
    offline.openChannels();
    offline.openModelPicker();
    offline.openSettings();
    expect(opened).toEqual(["pair", "pair", "pair", "settings"]);
    await new Promise((resolve) => setTimeout(resolve, 200));
    expect((await double.log({ dir: "in", since: before })).map((entry) => entry.t).filter((t) => t !== "ping")).toEqual([]);
  }, 40_000);

  it("answers a clarify choice with its data and sends nothing for an unknown label", async () => {
    const { double, controller } = suite();
    const agent = await pairWithDouble({ double, controller });
    await double.send({ t: "clarify", id: "cl-9", question: "Куда?", choices: [{ label: "Влево", data: "cl-9:left" }, { label: "Вправо", data: "cl-9:right" }] });
    await vi.waitFor(() => expect(controller.getSnapshot().messagesByAgent[agent.id]?.some((m) => m.clarify?.id === "cl-9")).toBe(true));
    const since = (await double.log()).at(-1)?.seq ?? 0;
    const actions = workspaceActions({ controller, agentId: agent.id, online: true, report: () => undefined, open: () => undefined });
    actions.selectClarifyChoice("cl-9", "Прямо");
    actions.selectClarifyChoice("cl-0", "Влево");
    actions.selectClarifyChoice("cl-9", "Вправо");
    expect((await double.waitFor({ t: "cb", dir: "in", since })).frame).toMatchObject({ data: "cl-9:right" });
    expect(await double.log({ t: "cb", dir: "in", since })).toHaveLength(1);
  }, 40_000);
});
