// An in-process stand-in for an agent connection: it records requests and
// lets a test emit events; the pool and the controller cannot tell it apart.
import type { AgentConnectionStore, ConnectionState, PoolFrame, PoolSocket } from "../agentPool";
import type { PoolSocketEvent } from "../poolTypes";

export const TEST_DEVICE_KEY = "A".repeat(43);

export class FakeSocket implements PoolSocket {
  state: ConnectionState = "disconnected";
  listeners = new Set<(event: PoolSocketEvent) => void>();
  rttListeners = new Set<(rtt: number | null) => void>();
  welcome: PoolFrame | null = null;
  requests: string[] = [];
  connects = 0;
  forgotten = 0;
  pairWith: { deviceId: string; features?: string[]; name?: string } | null = null;
  pairGate: Promise<void> = Promise.resolve();

  constructor(readonly store: AgentConnectionStore) {}

  subscribe(listener: (event: PoolSocketEvent) => void) {
    this.listeners.add(listener);
    listener({ type: "state", state: this.state });
    if (this.welcome) listener({ type: "welcome", frame: this.welcome });
    return () => this.listeners.delete(listener);
  }
  subscribeRtt(listener: (rtt: number | null) => void) {
    this.rttListeners.add(listener);
    listener(null);
    return () => this.rttListeners.delete(listener);
  }
  emit(event: PoolSocketEvent) {
    for (const listener of [...this.listeners]) listener(event);
  }
  setState(state: ConnectionState) {
    this.state = state;
    this.emit({ type: "state", state });
  }
  greet(deviceId: string, features: string[] = ["history"], name = "Гермес") {
    this.welcome = { t: "welcome", device_id: deviceId, agent_name: name, features };
    this.setState("connected");
    this.emit({ type: "welcome", frame: this.welcome });
  }
  async connect() {
    this.connects++;
    return null;
  }
  sent: { text: string; attachments: unknown[]; ids: string[] }[] = [];
  /** The id each message frame went under, in the order of `sent`. */
  sentIds: string[] = [];
  callbacks: string[] = [];
  requestTasks() {
    this.requests.push("tasks_list");
  }
  requestChannels() {
    this.requests.push("channels_list");
  }
  setChannelApprovalMode(mode: string) {
    this.requests.push(`mode:${mode}`);
  }
  requestDevicesList() {
    this.requests.push("devices_list");
  }
  revokeDevice(id: string) {
    this.requests.push(`revoke:${id}`);
  }
  sendCallback(data: string) {
    this.callbacks.push(data);
  }
  async pair(): Promise<PoolFrame> {
    await this.pairGate;
    const { deviceId, features = [], name = "Новый" } = this.pairWith!;
    await this.store.savePaired({ deviceId, deviceKey: TEST_DEVICE_KEY, server: "wss://relay.example/ws?room=dev-" + deviceId, e2e: true });
    this.state = "connected";
    this.welcome = { t: "welcome", device_id: deviceId, agent_name: name, features };
    return this.welcome;
  }
  async disconnectAndForget() {
    this.forgotten++;
    this.setState("disconnected");
  }
  getActiveServer() {
    return "wss://relay.example/ws";
  }
  /** The session and time bound of every history request, in order. */
  historyAsks: { sessionKey: string | null; beforeTs: number | null }[] = [];
  requestHistory(sessionKey: string | null = null, beforeTs: number | null = null) {
    this.requests.push("history");
    this.historyAsks.push({ sessionKey, beforeTs });
    return `history-${this.historyAsks.length}`;
  }
  requestSessions() {
    this.requests.push("sessions");
  }
  markPushRead() {
    this.requests.push("push_read");
  }
  async requestMessageStatus() {
    return { accepted: [] };
  }
  sendMessage(text: string, attachments: unknown[] = [], ids: string[] = [], _replyTo?: string, id?: string) {
    if (!text.trim() && attachments.length === 0 && ids.length === 0) throw new Error("empty_message");
    this.sent.push({ text: text.trim(), attachments, ids });
    this.sentIds.push(id ?? "");
    return id ?? `client-${this.sent.length}`;
  }
  /** Each upload's path and size, in the order they started. */
  uploads: { path: string; size: number }[] = [];
  /** What an upload does once counted: by default it completes at once. */
  uploadRun: (path: string, onProgress?: (percent: number) => void) => Promise<string> = async (path) => `upload-${path}`;
  async uploadLargeFile(path: string, _name: string, _mime: string, size: number, onProgress?: (percent: number) => void) {
    this.uploads.push({ path, size });
    return this.uploadRun(path, onProgress);
  }
  runBackgroundTask<T>(_name: string, task: () => Promise<T>) {
    return task();
  }
}

