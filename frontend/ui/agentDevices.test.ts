import { describe, expect, it } from "vitest";
import { deviceLabels, type PairedDevice } from "./agentDevices";

const relay = (id: string) => `wss://relay.example.org/ws?room=dev-${id}`;
const device = (id: string, name: string, server = relay(id)): PairedDevice => ({ id, name, server });

describe("deviceLabels", () => {
  it.each<[string, PairedDevice[], Record<string, string>]>([
    ["agents of their own names", [device("dev1a2b3c", "Hermes"), device("dev9f8e7d", "Помощник")], {}],
    [
      "two devices behind one relay, by the ends of their ids",
      [device("dev1a2b3c", "Hermes"), device("dev9f8e7d", "Hermes"), device("dev000000", "Помощник")],
      { dev1a2b3c: "устройство 2b3c", dev9f8e7d: "устройство 8e7d" },
    ],
    [
      "ids alike at their ends, by as much more as tells them apart",
      [device("devaa0001", "Hermes"), device("devbb0001", "Hermes")],
      { devaa0001: "устройство a0001", devbb0001: "устройство b0001" },
    ],
    [
      "one device on this computer and one through a relay, by their hosts",
      [device("dev1a2b3c", "Hermes", "ws://127.0.0.1:8790"), device("dev9f8e7d", "hermes ")],
      { dev1a2b3c: "127.0.0.1:8790", dev9f8e7d: "relay.example.org" },
    ],
  ])("%s", (_name, devices, labels) => {
    expect(Object.fromEntries(deviceLabels(devices))).toEqual(labels);
  });
});
