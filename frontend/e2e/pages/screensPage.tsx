// Runs in the browser: the main window's screens with sample data, laid out by
// the real style sheet, so a test can measure them and a person can look.
import { render } from "preact";
import { useState } from "preact/hooks";
import { ChannelsDrawer } from "../../ui/channels/ChannelsDrawer";
import { WorkspaceShell } from "../../ui/chat/WorkspaceShell";
import { DEFAULT_DESKTOP_SETTINGS } from "../../ui/desktopSettings";
import { ArtifactInspector } from "../../ui/inspector/ArtifactInspector";
import { extractArtifacts, type SessionFile } from "../../ui/inspector/artifacts";
import { QuickLauncher } from "../../ui/launcher/QuickLauncher";
import { AppLockScreen } from "../../ui/lock/AppLockScreen";
import { ModelPicker } from "../../ui/model/ModelPicker";
import { ConnectAgentDialog } from "../../ui/pairing/ConnectAgentDialog";
import { SettingsDrawer } from "../../ui/settings/SettingsDrawer";
import type { AgentSummary, MessageView, SessionView } from "../../ui/snapshot";

const NOW = Date.now();

const AGENTS: AgentSummary[] = [
  { id: "a1", name: "Домашний сервер", online: true, unreadCount: 0, pendingApprovals: 0, transport: "lan", latencyMs: 12, model: "claude-sonnet" },
  { id: "a2", name: "Рабочий агент", online: true, unreadCount: 3, pendingApprovals: 1, transport: "relay-ru", latencyMs: 84 },
  { id: "a3", name: "Ноутбук", online: false, unreadCount: 0, pendingApprovals: 0, transport: "offline" },
];

const SESSIONS: SessionView[] = [
  { id: "s1", agentId: "a1", title: "Отчёт о продажах за квартал", preview: "Собери таблицу и график", updatedAt: NOW - 120_000, unreadCount: 0 },
  { id: "s2", agentId: "a1", title: "Резервные копии", preview: "Проверь cron", updatedAt: NOW - 3 * 3_600_000, pinned: true },
  { id: "s3", agentId: "a1", title: "Очень длинное название диалога, которое не помещается в одну строку боковой панели", preview: "", updatedAt: NOW - 4 * 86_400_000 },
];

const CODE =
  "```python\ndef total(rows):\n    return sum(row.amount for row in rows)  # по всем строкам отчёта, включая возвраты, скидки и корректировки прошлых периодов\n```";
const TABLE = "| Месяц | Выручка | Рост |\n|---|--:|--:|\n| Январь | 1 200 000 | 4 % |\n| Февраль | 1 350 000 | 12 % |";

function conversation(count: number): MessageView[] {
  return Array.from({ length: count }, (_, i) => {
    const user = i % 2 === 0;
    const text = user
      ? `Сообщение ${i + 1}: посмотри, пожалуйста, данные и объясни, что изменилось.`
      : i % 6 === 1
        ? `Вот код расчёта:\n\n${CODE}`
        : i % 6 === 3
          ? `Итоги по месяцам:\n\n${TABLE}`
          : `Ответ ${i + 1}. Выручка выросла за счёт новых клиентов; подробности в таблице выше и в приложенном файле.`;
    return { id: `m${i}`, agentId: "a1", sessionId: "s1", role: user ? "user" : "assistant", text, createdAt: NOW - (count - i) * 60_000 };
  });
}

const FILES: SessionFile[] = [
  { id: "f1", name: "продажи-q3.csv", mime: "text/csv", sizeBytes: 18_432, direction: "in", createdAt: NOW - 600_000, sha256: "ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12" },
  { id: "f2", name: "график.png", mime: "image/png", sizeBytes: 204_800, direction: "out", createdAt: NOW - 300_000 },
];

function host(): HTMLElement {
  const element = document.createElement("div");
  element.id = "screen-under-test";
  element.style.height = "100vh";
  document.body.replaceChildren(element);
  return element;
}

const nothing = (): void => {};

/** The workspace's settings and handlers that do nothing, for screens that only show it. */
export const QUIET_WORKSPACE = {
  onSelectSession: nothing,
  onNewSession: nothing,
  isStreaming: false,
  onSendMessage: nothing,
  onStopStreaming: nothing,
  onApproveDecision: nothing,
  onClarifySelect: nothing,
  theme: "warm-dark",
  font: "onest",
  iconStyle: "icons-missing",
  enterToSend: true,
  liveVoiceActive: false,
  onOpenPairing: nothing,
  onOpenSettings: nothing,
  onOpenChannels: nothing,
  onOpenModelPicker: nothing,
  onToggleLiveVoice: nothing,
} as const;

// A wide, bright picture from the agent, larger than any thumbnail: a PNG,
// a kind whose every size the window reads before it shows one.
function widePicture(): string {
  const canvas = document.createElement("canvas");
  canvas.width = 900;
  canvas.height = 300;
  const context = canvas.getContext("2d")!;
  context.fillStyle = "#fff";
  context.fillRect(0, 0, canvas.width, canvas.height);
  return canvas.toDataURL("image/png");
}

function withPicture(messages: MessageView[]): MessageView[] {
  const picture = {
    id: "pic",
    name: "снимок-экрана.png",
    mime: "image/png",
    sizeBytes: 4096,
    kind: "image" as const,
    previewUrl: widePicture(),
    fromAgent: true,
  };
  return messages.map((message, index) => (index === 1 ? { ...message, attachments: [picture] } : message));
}

function Workspace({ messages, inspector, picture = false }: { messages: number; inspector: boolean; picture?: boolean }) {
  const [inspectorOpen, setInspectorOpen] = useState(inspector);
  const shown = picture ? withPicture(conversation(messages)) : conversation(messages);
  return (
    <WorkspaceShell
      {...QUIET_WORKSPACE}
      agents={AGENTS}
      activeAgentId="a1"
      onSelectAgent={nothing}
      sessions={SESSIONS}
      activeSessionId="s1"
      messages={shown}
      inspectorOpen={inspectorOpen}
      onInspectorOpenChange={setInspectorOpen}
      renderInspector={(context) => (
        <ArtifactInspector artifacts={extractArtifacts(shown)} files={FILES} tasks={[]} onClose={context.onClose} />
      )}
    />
  );
}

export function mountWorkspace(messages: number, inspector: boolean): void {
  render(<Workspace messages={messages} inspector={inspector} />, host());
}

/** Drops files on the chat the way the browser hands them over. */
export function dropFiles(names: string[]): void {
  const transfer = new DataTransfer();
  for (const name of names) transfer.items.add(new File([new Uint8Array(2048)], name, { type: name.endsWith(".png") ? "image/png" : "text/plain" }));
  const stream = document.querySelector(".zun-chat-stream")!;
  stream.dispatchEvent(new DragEvent("dragenter", { bubbles: true, dataTransfer: transfer }));
  stream.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: transfer }));
}

/** Starts dragging a file over the chat and leaves it there. */
export function startDragOverChat(): void {
  const transfer = new DataTransfer();
  transfer.items.add(new File(["x"], "x.txt", { type: "text/plain" }));
  document.querySelector(".zun-chat-stream")!.dispatchEvent(new DragEvent("dragenter", { bubbles: true, dataTransfer: transfer }));
}

export type Overlay = "settings" | "channels" | "model" | "pairing" | "lock";

export function mountOverlay(overlay: Overlay): void {
  const place = host();
  const under = <Workspace messages={6} inspector={false} picture />;
  const above = {
    settings: (
      <SettingsDrawer
        open
        onClose={nothing}
        settings={{ ...DEFAULT_DESKTOP_SETTINGS }}
        onUpdateSettings={nothing}
        devices={[]}
        onRefreshDevices={nothing}
        onRevokeDevice={nothing}
        onLockNow={nothing}
      />
    ),
    channels: (
      <ChannelsDrawer
        open
        onClose={nothing}
        accounts={[{ id: "m1", kind: "mail", label: "ivan@example.ru", approvalMode: "chat", status: "connected", detail: "imap.example.ru" }]}
        approvalMode="chat"
        onChangeApprovalMode={nothing}
        onAddMailAccount={nothing}
        onTestMailAccount={nothing}
        onRemoveAccount={nothing}
        onStartTelegramLogin={nothing}
        onSubmitTelegram2fa={nothing}
        onStartWhatsAppQr={nothing}
        onRequestWhatsAppCode={nothing}
      />
    ),
    model: (
      <ModelPicker
        open
        onClose={nothing}
        models={[
          { id: "claude-sonnet", label: "Claude Sonnet", provider: "anthropic", contextWindow: 200_000, supportsReasoning: true },
          { id: "gpt-4o", label: "GPT-4o", provider: "openai", contextWindow: 128_000 },
          { id: "llama", label: "Llama 3.1 70B Instruct с очень длинным названием", provider: "meta", contextWindow: 131_072 },
        ]}
        selectedModelId="claude-sonnet"
        favoriteModelIds={["gpt-4o"]}
        reasoningEffort="medium"
        onSelectModel={nothing}
        onChangeFavorites={nothing}
        onChangeReasoningEffort={nothing}
      />
    ),
    pairing: <ConnectAgentDialog onClose={nothing} onPairedTarget={async () => {}} openQrSocket={() => new EventTarget() as WebSocket} />,
    lock: <AppLockScreen locked pinHash="v1:00000000000000000000000000000000:00" onUnlock={nothing} />,
  }[overlay];
  render(
    <>
      {under}
      {above}
    </>,
    place,
  );
}

/** The pairing dialog on its link tab with a link already given. */
export function mountPairingLink(link: string): void {
  render(
    <ConnectAgentDialog
      initialMode="link"
      initialLink={link}
      onClose={nothing}
      onPairedTarget={async () => {}}
      openQrSocket={() => new EventTarget() as WebSocket}
    />,
    host(),
  );
}

export function mountLauncher(alert?: string): void {
  render(
    <div class="zun-window" data-window="quick-launcher">
      <QuickLauncher agents={alert ? [] : AGENTS} onSubmit={async () => {}} alert={alert} />
    </div>,
    host(),
  );
}
