// Runs in the browser: one agent connection over the browser's own WebSocket
// and a call on the web view's audio, as the main window would place it
// outside the desktop shell.
import { MemoryConnectionStore } from "../../core/connection/testing/fake_socket";
import { ZunSocket } from "../../core/connection/zun_socket";
import { createLiveVoiceCall, type LiveCallSocket, type LiveVoiceCall } from "../../ui/call/liveCall";

export interface PairedAgent {
  deviceId: string;
  deviceKey: string;
  e2e: boolean;
  server: string;
}

let socket: ZunSocket | null = null;
let call: LiveVoiceCall | null = null;

export async function placeCall(agent: PairedAgent): Promise<void> {
  socket = new ZunSocket({ store: new MemoryConnectionStore(agent) });
  await socket.connect();
  call = createLiveVoiceCall({
    id: agent.deviceId,
    socket: socket as unknown as LiveCallSocket,
    releaseSlot: () => {},
    onChange: () => {},
    gate: () => true,
  });
  await call.voice.start({ current: true, foreground: true, features: ["live_v1"], request: crypto.randomUUID() });
}

export function callState(): { state: string; error: string } {
  return { state: call?.voice.state ?? "none", error: call?.voice.error ?? "" };
}

export async function hangUp(): Promise<void> {
  call?.stop();
  await socket?.disconnectAndForget();
}
