import { beforeEach, describe, expect, it } from "vitest";
import type { PoolFrame } from "../../core/agentPool";
import { FakeSocket } from "../../core/testing/fakePoolSocket";
import type { DesktopController } from "../desktopController";
import { seededController } from "../../testing/seededController";
import { bindModelPicker, requestModelPicker, type FavoriteModel } from "./modelPickerBinding";

/** Records what the picker sends, frame by frame, in order. */
class PickerSocket extends FakeSocket {
  frames: PoolFrame[] = [];
  override sendMessage(text: string, attachments: unknown[] = [], ids: string[] = []) {
    this.frames.push({ t: "msg", text });
    return super.sendMessage(text, attachments, ids);
  }
  sendPick(id: string, value: string | null, provider?: string | null) {
    this.frames.push({ t: "pick", id, value, ...(provider ? { provider } : {}) });
  }
  setFavorites(models: FavoriteModel[]) {
    this.frames.push({ t: "favorites_set", models });
  }
}

const PICKER = {
  t: "picker",
  kind: "model",
  id: "pk-1",
  providers: [
    {
      slug: "anthropic",
      models: [
        { id: "sonnet", label: "Sonnet", contextWindow: 200000, supportsReasoning: true },
        { id: "haiku", label: "Haiku" },
      ],
    },
    { slug: "openai", models: [{ id: "gpt-4o", label: "GPT-4o", contextWindow: 128000 }, { id: "o3" }] },
    { slug: "", models: [{ id: "local", label: "Local" }] },
  ],
};

let controller: DesktopController;
let socket: PickerSocket;

beforeEach(async () => {
  controller = await seededController(["a"], (store) => (socket = new PickerSocket(store)));
  socket.greet("a", ["history"]);
});

type Members = Record<string, unknown>;
const welcomeWith = (favorites: unknown) => {
  const welcome: PoolFrame = { ...socket.welcome!, favorites };
  socket.welcome = welcome;
  socket.emit({ type: "welcome", frame: welcome });
};
const stateWith = (members: Members) => socket.emit({ type: "session_state", frame: { ...members, t: "state" } });
const picker = (frame: PoolFrame = PICKER) => socket.emit({ type: "picker", frame });

describe("what the picker lists", () => {
  it("lists every model of the agent's picker under its provider's slug", () => {
    stateWith({ model: "haiku", reasoning: "high", favorites: [{ id: "o3", provider: "openai" }] });
    picker();
    const bound = bindModelPicker(controller, "a");
    expect(bound.models).toEqual([
      { id: "sonnet", label: "Sonnet", provider: "anthropic", contextWindow: 200000, supportsReasoning: true },
      { id: "haiku", label: "Haiku", provider: "anthropic" },
      { id: "gpt-4o", label: "GPT-4o", provider: "openai", contextWindow: 128000 },
      { id: "o3", label: "o3", provider: "openai" },
      { id: "local", label: "Local", provider: "" },
    ]);
    expect(bound.selectedModelId).toBe("haiku");
    expect(bound.reasoningEffort).toBe("high");
    expect(bound.favoriteModelIds).toEqual(["o3"]);
  });

  it.each([
    [
      "the session state's favourites before the welcome's",
      { favorites: [{ id: "s1", provider: "p" }] },
      [{ id: "w1", provider: "q" }],
      [{ id: "s1", label: "s1", provider: "p" }],
    ],
    ["the welcome's when the state names none", { model: "m" }, [{ id: "w1", provider: "q" }], [{ id: "w1", label: "w1", provider: "q" }]],
    ["an empty list the state reports", { favorites: [] }, [{ id: "w1", provider: "q" }], []],
    [
      "only well-formed entries",
      { favorites: [{ id: "ok" }, { id: "" }, null, "x", { provider: "p" }, { id: 5 }] },
      null,
      [{ id: "ok", label: "ok", provider: "" }],
    ],
    ["nothing without either", null, null, []],
  ] as [string, Members | null, unknown, { id: string }[]][])("without a picker, lists %s", (_name, state, welcomeFavorites, expected) => {
    if (welcomeFavorites) welcomeWith(welcomeFavorites);
    if (state) stateWith(state);
    const bound = bindModelPicker(controller, "a");
    expect(bound.models).toEqual(expected);
    expect(bound.favoriteModelIds).toEqual(expected.map((m) => m.id));
  });

  it("shows no selection and level off before any session state, and for an unknown level", () => {
    expect(bindModelPicker(controller, "a")).toMatchObject({ selectedModelId: "", reasoningEffort: "off" });
    stateWith({ model: 7, reasoning: "ultra" });
    expect(bindModelPicker(controller, "a")).toMatchObject({ selectedModelId: "", reasoningEffort: "off" });
  });

  it("ignores a picker of another kind", () => {
    welcomeWith([{ id: "w1", provider: "q" }]);
    picker({ ...PICKER, kind: "voice" });
    expect(bindModelPicker(controller, "a").models.map((m) => m.id)).toEqual(["w1"]);
  });
});

describe("what the picker sends", () => {
  it("asks for the list with /model before opening", () => {
    expect(requestModelPicker(controller, "a")).toBe(true);
    expect(socket.frames).toEqual([{ t: "msg", text: "/model" }]);
  });

  it("picks through the agent's picker with its id and the model's provider", () => {
    picker();
    const bound = bindModelPicker(controller, "a");
    bound.onSelectModel(bound.models[2]!);
    bound.onSelectModel(bound.models[4]!);
    expect(socket.frames).toEqual([
      { t: "pick", id: "pk-1", value: "gpt-4o", provider: "openai" },
      { t: "pick", id: "pk-1", value: "local" },
    ]);
  });

  it("picks with a chat command when the agent sent no picker", () => {
    welcomeWith([{ id: "w1", provider: "q" }]);
    const bound = bindModelPicker(controller, "a");
    bound.onSelectModel(bound.models[0]!);
    expect(socket.frames).toEqual([{ t: "msg", text: "/model w1" }]);
  });

  it.each([
    ["in the list's order", ["o3", "sonnet"], [{ id: "sonnet", provider: "anthropic" }, { id: "o3", provider: "openai" }]],
    ["only listed models", ["gone", "haiku"], [{ id: "haiku", provider: "anthropic" }]],
    ["none when all are unpinned", [], []],
    [
      "at most six",
      ["sonnet", "haiku", "gpt-4o", "o3", "local", "sonnet", "more"],
      [
        { id: "sonnet", provider: "anthropic" },
        { id: "haiku", provider: "anthropic" },
        { id: "gpt-4o", provider: "openai" },
        { id: "o3", provider: "openai" },
        { id: "local", provider: "" },
      ],
    ],
  ])("sends the favourites %s", (_name, ids, models) => {
    picker();
    bindModelPicker(controller, "a").onChangeFavorites(ids);
    expect(socket.frames).toEqual([{ t: "favorites_set", models }]);
  });

  it("caps the favourites sent at six even when more are listed under one id", () => {
    picker({
      ...PICKER,
      providers: [{ slug: "p", models: Array.from({ length: 8 }, () => ({ id: "same" })) }],
    });
    bindModelPicker(controller, "a").onChangeFavorites(["same"]);
    expect((socket.frames[0]!.models as unknown[]).length).toBe(6);
  });

  it("sets the reasoning level with a chat command", () => {
    bindModelPicker(controller, "a").onChangeReasoningEffort("low");
    expect(socket.frames).toEqual([{ t: "msg", text: "/reasoning low" }]);
  });

  it("sends nothing and throws nothing while the agent is offline", () => {
    picker();
    const bound = bindModelPicker(controller, "a");
    socket.setState("connecting");
    expect(requestModelPicker(controller, "a")).toBe(false);
    bound.onSelectModel(bound.models[0]!);
    bound.onChangeFavorites(["sonnet"]);
    bound.onChangeReasoningEffort("max");
    expect(socket.frames).toEqual([]);
    expect(requestModelPicker(controller, "missing")).toBe(false);
  });

  it("reports nothing when the connection refuses a frame", () => {
    socket.setFavorites = () => {
      throw new Error("not_connected");
    };
    picker();
    expect(() => bindModelPicker(controller, "a").onChangeFavorites(["sonnet"])).not.toThrow();
  });
});
