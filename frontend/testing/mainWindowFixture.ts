// A main window's world in memory: a controller over fake agent connections,
// a launcher channel with a far end the test holds, and a settings store.
import type { AgentConnectionStore, PoolFrame } from "../core/agentPool";
import { memoryPageSession } from "./workspaceFixtures";
import { AgentStore, createMemoryPlatformPorts } from "../core/index";
import { FakeSocket, TEST_DEVICE_KEY } from "../core/testing/fakePoolSocket";
import type { FavoriteModel } from "../ui/model/modelPickerBinding";
import { DesktopController } from "../ui/desktopController";
import type { SettingsStorage } from "../ui/desktopSettings";
import type { LauncherPort } from "../ui/launcher/launcherChannel";
import type { AgentConnection } from "../ui/main/agentConnection";
import type { MainWindowServices } from "../ui/main/mainServices";

/** A fake connection with everything the main window calls; `failing` makes every write throw. */
export class FakeConnection extends FakeSocket implements AgentConnection {
  failing: string | null = null;
  opened: string[] = [];

  constructor(store: AgentConnectionStore) {
    super(store);
  }

  private write(): void {
    if (this.failing !== null) throw new Error(this.failing);
  }
  override sendMessage(text: string, attachments: unknown[] = [], ids: string[] = [], replyTo?: string, id?: string): string {
    this.write();
    return super.sendMessage(text, attachments, ids, replyTo, id);
  }
  override sendCallback(data: string): void {
    this.write();
    super.sendCallback(data);
  }
  openSession(sessionKey: string): void {
    this.write();
    this.opened.push(sessionKey);
  }
  sendPick(id: string, value: string | null): void {
    this.requests.push(`pick:${id}:${value}`);
  }
  setFavorites(models: FavoriteModel[]): void {
    this.requests.push(`favorites:${models.map((m) => m.id).join(",")}`);
  }
  async requestArchivePage(): Promise<PoolFrame> {
    return { t: "archive_list_result", items: [] };
  }
  async requestFile(id: string): Promise<string> {
    return `zun-archive/${id}`;
  }
  async cancelFile(id: string): Promise<void> {
    this.requests.push(`file_cancel:${id}`);
  }
  pollTelegramQrLogin(loginId: string): void {
    this.requests.push(`tg_poll:${loginId}`);
  }
  getWelcome(): PoolFrame | null {
    return this.welcome;
  }
  saveMailChannel(): void {
    this.requests.push("mail_save");
  }
  testMailChannel(): void {
    this.requests.push("mail_test");
  }
  removeChannel(id: string): void {
    this.requests.push(`remove:${id}`);
  }
  startTelegramQrLogin(): void {
    this.requests.push("tg_start");
  }
  verifyTelegramLogin(): void {
    this.requests.push("tg_verify");
  }
  startWhatsAppPairing(): void {
    this.requests.push("wa_start");
  }
}

/** Two ends of one launcher channel; each delivers to the other, never to itself. */
export function launcherPortPair(): { main: LauncherPort; launcher: LauncherPort & { received: unknown[] } } {
  const ends = [new EventTarget(), new EventTarget()] as const;
  const port = (own: EventTarget, far: EventTarget): LauncherPort => ({
    postMessage: (data: unknown) => queueMicrotask(() => far.dispatchEvent(new MessageEvent("message", { data }))),
    addEventListener: own.addEventListener.bind(own) as LauncherPort["addEventListener"],
    removeEventListener: own.removeEventListener.bind(own) as LauncherPort["removeEventListener"],
  });
  const received: unknown[] = [];
  ends[1].addEventListener("message", (event) => received.push((event as MessageEvent).data));
  return { main: port(ends[0], ends[1]), launcher: Object.assign(port(ends[1], ends[0]), { received }) };
}

export function memorySettingsStorage(initial?: Record<string, unknown>): SettingsStorage & { items: Map<string, string> } {
  const items = new Map<string, string>();
  if (initial) items.set("desktop.settings", JSON.stringify(initial));
  return { items, getItem: (key) => items.get(key) ?? null, setItem: (key, value) => void items.set(key, value) };
}

export interface MainWindowWorld {
  services: Required<MainWindowServices>;
  controller: DesktopController;
  connections: Map<string, FakeConnection>;
  launcher: LauncherPort & { received: unknown[] };
  settings: ReturnType<typeof memorySettingsStorage>;
  /** What a connection made for a pairing answers, and when. */
  pairing: { as: { deviceId: string; name?: string }; gate: Promise<void> };
}

/** A controller with these agents already paired (not booted: the window boots it). */

export async function mainWindowWorld(agentIds: string[], settings?: Record<string, unknown>): Promise<MainWindowWorld> {
  const ports = createMemoryPlatformPorts();
  const seed = new AgentStore({ metaStorage: ports.kv, secretStorage: { ...ports.secureStore, removeItem: ports.secureStore.deleteItem } });
  for (const id of agentIds) {
    await seed.upsertPairedAgent({ deviceId: id, deviceKey: TEST_DEVICE_KEY, server: `wss://relay.example/ws?room=dev-${id}`, e2e: true }, false);
  }
  const connections = new Map<string, FakeConnection>();
  const pairing: MainWindowWorld["pairing"] = { as: { deviceId: "paired" }, gate: Promise.resolve() };
  const controller = new DesktopController({
    ports,
    createSocket: (store) => {
      const connection = new FakeConnection(store);
      connection.pairWith = pairing.as;
      connection.pairGate = pairing.gate;
      connection.pair = async (...args) => {
        const frame = await FakeSocket.prototype.pair.apply(connection, args);
        connections.set(pairing.as.deviceId, connection);
        return frame;
      };
      void store.load().then((record) => record && connections.set(record.deviceId, connection));
      return connection;
    },
  });
  const channel = launcherPortPair();
  const storage = memorySettingsStorage(settings);
  return {
    services: { controller, launcherChannel: channel.main, settingsStorage: storage, pageSession: memoryPageSession() },
    controller,
    connections,
    launcher: channel.launcher,
    settings: storage,
    pairing,
  };
}
