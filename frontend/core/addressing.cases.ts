// The addressing cases, shared by the Node unit test and the browser run.
import {
  isAllowedLocalServerUrl,
  isRelayUrl,
  relayDeviceServer,
  relayFrontendUrl,
  relayProbeUrl,
} from "./addressing";

export interface AddressingCase {
  fn: "isAllowedLocalServerUrl" | "isRelayUrl" | "relayFrontendUrl" | "relayDeviceServer" | "relayProbeUrl";
  args: string[];
  expected: boolean | string;
}

const allowed = (address: string, expected: boolean): AddressingCase => ({
  fn: "isAllowedLocalServerUrl",
  args: [address],
  expected,
});

export const ADDRESSING_CASES: AddressingCase[] = [
  allowed("ws://192.168.1.20:8790", true),
  allowed("ws://192.168.1.20", true),
  allowed("ws://172.31.0.5:1", true),
  allowed("ws://172.16.0.1", true),
  allowed("ws://172.32.0.5", false),
  allowed("ws://172.15.255.255", false),
  allowed("ws://10.1.2.3:9000/ws", true),
  allowed("ws://127.0.0.1:8790", true),
  allowed("ws://100.64.0.1", true),
  allowed("ws://100.127.255.255", true),
  allowed("ws://100.128.0.1", false),
  allowed("ws://8.8.8.8", false),
  allowed("ws://192.169.0.1", false),
  allowed("ws://agent.local:8790", true),
  allowed("ws://AGENT.LOCAL", true),
  allowed("ws://localhost:8790", true),
  allowed("ws://[::1]:8790", true),
  allowed("ws://[::2]:8790", false),
  allowed("ws://example.com", false),
  allowed("ws://local", false),
  allowed("wss://example.com/ws", true),
  allowed("wss://8.8.8.8", true),
  allowed("http://10.0.0.1", false),
  allowed("ftp://10.0.0.1", false),
  allowed("not a url", false),
  allowed("", false),

  { fn: "isRelayUrl", args: ["wss://relay-ru.zun.example/ws"], expected: true },
  { fn: "isRelayUrl", args: ["wss://RELAY.zun.example/ws"], expected: true },
  { fn: "isRelayUrl", args: ["wss://agent.example/ws?room=x"], expected: true },
  { fn: "isRelayUrl", args: ["wss://agent.example/ws?roomy=x"], expected: false },
  { fn: "isRelayUrl", args: ["ws://127.0.0.1:8790"], expected: false },
  { fn: "isRelayUrl", args: ["relay without scheme"], expected: false },

  {
    fn: "relayFrontendUrl",
    args: ["wss://relay.zun.example/ws?role=probe&x=1&room=old&role=other", "pair-ABCD2345"],
    expected: "wss://relay.zun.example/ws?x=1&role=frontend&room=pair-ABCD2345",
  },
  {
    fn: "relayFrontendUrl",
    args: ["wss://relay.zun.example/ws?room=dev-7&role=probe"],
    expected: "wss://relay.zun.example/ws?room=dev-7&role=frontend",
  },
  { fn: "relayFrontendUrl", args: ["ws://127.0.0.1:8790"], expected: "ws://127.0.0.1:8790" },
  {
    fn: "relayFrontendUrl",
    args: ["ws://127.0.0.1:8790", "desk-a b"],
    expected: "ws://127.0.0.1:8790/?role=frontend&room=desk-a+b",
  },

  {
    fn: "relayDeviceServer",
    args: ["wss://relay.zun.example/ws?a=1&room=pair-ABCD2345&role=frontend&b=2", "d.1"],
    expected: "wss://relay.zun.example/ws?a=1&room=dev-d.1&b=2",
  },
  {
    fn: "relayDeviceServer",
    args: ["wss://relay.zun.example/ws", "d1"],
    expected: "wss://relay.zun.example/ws?room=dev-d1",
  },
  { fn: "relayDeviceServer", args: ["wss://agent.example:8443/ws", "d1"], expected: "wss://agent.example:8443/ws" },

  {
    fn: "relayProbeUrl",
    args: ["wss://relay.zun.example/ws?room=dev-1&role=frontend&room=x"],
    expected: "wss://relay.zun.example/ws?role=probe",
  },
  {
    fn: "relayProbeUrl",
    args: ["wss://relay.zun.example/ws?k=v"],
    expected: "wss://relay.zun.example/ws?k=v&role=probe",
  },
];

export function runAddressingCase({ fn, args }: AddressingCase): boolean | string {
  const [first = "", second] = args;
  switch (fn) {
    case "isAllowedLocalServerUrl":
      return isAllowedLocalServerUrl(first);
    case "isRelayUrl":
      return isRelayUrl(first);
    case "relayFrontendUrl":
      return relayFrontendUrl(first, second);
    case "relayDeviceServer":
      return relayDeviceServer(first, second ?? "");
    case "relayProbeUrl":
      return relayProbeUrl(first);
  }
}
