import { describe, expect, it } from "vitest";
import { parseDesktopPairingInput } from "../../core";
import { knownAgentFor, type PairedAgentMarks } from "./knownAgent";

const KEY = "A".repeat(43);
const OTHER_KEY = `${"B".repeat(42)}A`;
const paired: PairedAgentMarks[] = [
  { id: "by-key", name: "Ключ", agentKey: KEY, addresses: ["wss://relay.example/ws?room=dev-by-key"] },
  { id: "direct", name: "Прямой", addresses: ["ws://192.168.1.5:8790", ""] },
];

describe("recognising an agent paired already", () => {
  it.each([
    ["its key through a relay", `zun://pair?ticket=ABCD2345&server=wss://relay.example/ws&room=pair-ABCD2345&spk=${KEY}`, "by-key"],
    ["the host of an agent reached directly", "zun://connect?ticket=ABCD2345&server=ws://192.168.1.5:8790", "direct"],
    ["another key on the same relay", `zun://pair?ticket=ABCD2345&server=wss://relay.example/ws&room=pair-ABCD2345&spk=${OTHER_KEY}`, null],
    ["another port of the same computer", "zun://connect?ticket=ABCD2345&server=ws://192.168.1.5:8791", null],
  ])("by %s", (_case, link, id) => {
    expect(knownAgentFor(parseDesktopPairingInput(link), paired)?.id ?? null).toBe(id);
  });
});
