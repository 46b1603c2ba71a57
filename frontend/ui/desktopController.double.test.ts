// The controller over real connections against the agent double.
import { describe, expect, it, vi } from "vitest";
import { controllerOnDoubleSuite, pairWithDouble } from "../testing/controllerOnDouble";

const suite = controllerOnDoubleSuite();

describe("the controller against the double", () => {
  it("sends the trimmed text, sees it acknowledged, and keeps one sent once the agent is gone on its way for when it returns", async () => {
    const { double, controller } = suite();
    const agent = await pairWithDouble({ double, controller });
    expect(agent).toMatchObject({ online: true, name: expect.any(String) });

    await controller.sendMessage({ agentId: agent.id, sessionId: "", text: "  hi  ", attachments: [], replyTo: null });
    const received = await double.waitFor({ t: "msg", dir: "in" });
    expect(received.frame).toMatchObject({ t: "msg", text: "hi" });
    const id = (received.frame as { id: string }).id;
    await vi.waitFor(() => {
      const mine = controller.pool.getSlot(agent.id)!.state.messages.find((m) => m.id === id);
      expect(mine?.status).toBe("sent");
    });

    await double.stop();
    await vi.waitFor(() => expect(controller.getSnapshot().agents[0]!.online).toBe(false), { timeout: 10_000 });
    await controller.sendMessage({ agentId: agent.id, sessionId: "", text: "again", attachments: [], replyTo: null });
    await vi.waitFor(() => {
      const kept = controller.pool.getSlot(agent.id)!.state.messages.at(-1)!;
      expect([kept.content, kept.status, kept.deliveryError]).toEqual(["again", "sending", undefined]);
    });
  }, 40_000);
});
