// The picker's bindings over a real sealed connection to the agent double:
// what the agent reports reaches the list, and every choice arrives as the
// frame the agent host reads.
import { describe, expect, it, vi } from "vitest";
import { controllerOnDoubleSuite, pairWithDouble } from "../../testing/controllerOnDouble";
import { bindModelPicker, requestModelPicker } from "./modelPickerBinding";

const suite = controllerOnDoubleSuite();

describe("the model picker against the double", () => {
  it("lists what the agent reports and sends each choice as the agent reads it", async () => {
    const { double, controller } = suite();
    await double.script({ favorites: [{ id: "w1", provider: "openai" }], reply: "none" });
    const agent = await pairWithDouble({ double, controller });
    await vi.waitFor(() => expect(bindModelPicker(controller, agent.id).models).toEqual([{ id: "w1", label: "w1", provider: "openai" }]));
    expect(bindModelPicker(controller, agent.id).loading).toBe(true);

    const since = (await double.log()).at(-1)?.seq ?? 0;
    expect(requestModelPicker(controller, agent.id)).toBe(true);
    expect((await double.waitFor({ t: "msg", dir: "in", since })).frame).toMatchObject({ text: "/model" });

    await double.send({ t: "state", model: "sonnet", reasoning: "high", favorites: [{ id: "sonnet", provider: "anthropic" }] });
    await double.send({
      t: "picker",
      kind: "model",
      id: "pk-7",
      providers: [
        { slug: "anthropic", models: [{ id: "sonnet", label: "Sonnet", contextWindow: 200000, supportsReasoning: true }] },
        { slug: "openai", models: [{ id: "gpt-4o", label: "GPT-4o" }] },
      ],
    });
    await vi.waitFor(() => expect(bindModelPicker(controller, agent.id).models).toHaveLength(2));
    const bound = bindModelPicker(controller, agent.id);
    expect(bound.loading).toBe(false);
    expect(bound).toMatchObject({ selectedModelId: "sonnet", reasoningEffort: "high", favoriteModelIds: ["sonnet"] });
    expect(bound.models[0]).toEqual({ id: "sonnet", label: "Sonnet", provider: "anthropic", contextWindow: 200000, supportsReasoning: true });

    bound.onSelectModel(bound.models[1]!);
    const pick = await double.waitFor({ t: "pick", dir: "in", since });
    expect(pick.frame).toEqual({ t: "pick", id: "pk-7", value: "gpt-4o", provider: "openai", result_v: 1 });
    expect(pick.sealed).toBe(true);
    await double.waitFor({ t: "pick_result", dir: "out", since });
    // The header and the picker show the model the agent confirmed, until its next state says otherwise.
    const shown = () => controller.getSnapshot().agents.find((a) => a.id === agent.id);
    await vi.waitFor(() => expect(shown()).toMatchObject({ model: "gpt-4o", provider: "openai" }));
    expect(bindModelPicker(controller, agent.id).selectedModelId).toBe("gpt-4o");
    await double.send({ t: "state", model: "haiku", reasoning: "high", favorites: [{ id: "sonnet", provider: "anthropic" }] });
    await vi.waitFor(() => expect(shown()?.model).toBe("haiku"));

    bound.onChangeFavorites(["gpt-4o", "sonnet"]);
    expect((await double.waitFor({ t: "favorites_set", dir: "in", since })).frame).toEqual({
      t: "favorites_set",
      models: [
        { id: "sonnet", provider: "anthropic" },
        { id: "gpt-4o", provider: "openai" },
      ],
    });

    bound.onChangeReasoningEffort("max");
    await vi.waitFor(async () => {
      const texts = (await double.log({ t: "msg", dir: "in", since })).map((entry) => entry.frame?.text);
      expect(texts).toEqual(["/model", "/reasoning max"]);
    });
  }, 40_000);
});
