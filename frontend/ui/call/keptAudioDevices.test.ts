import { describe, expect, it } from "vitest";
import { devicesStillThere, keptAudioDevices } from "./keptAudioDevices";

const list = { inputs: [{ id: "in:Tone:0" }], outputs: [{ id: "out:Recorder:0" }, { id: "out:Discard:0" }] };

describe("the kept sound devices", () => {
  it.each([
    ["both still there", { audioInputId: "in:Tone:0", audioOutputId: "out:Discard:0" }, { inputId: "in:Tone:0", outputId: "out:Discard:0" }],
    ["a microphone unplugged since goes to the system's", { audioInputId: "in:USB:0", audioOutputId: "out:Recorder:0" }, { inputId: null, outputId: "out:Recorder:0" }],
    ["nothing kept", {}, { inputId: null, outputId: null }],
    ["an empty or foreign value counts as none", { audioInputId: "", audioOutputId: 7 }, { inputId: null, outputId: null }],
  ])("%s", (_label, settings, expected) => {
    expect(devicesStillThere(keptAudioDevices(settings as never), list)).toEqual(expected);
  });
});
