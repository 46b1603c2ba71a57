// The devices paired with the active agent, with a filter and a two-step
// revoke. The list changes only with the agent's next device list.
import { useState } from "preact/hooks";
import type { DeviceEntry } from "../snapshot";
import { LineIcon } from "../components/LineIcon";
import { checkDeviceRevocation, formatLastSeen, platformLabel, platformShape, sortDevices } from "./devices";

// A revoke asked of an agent: under that agent only, until it confirms.
export interface RevokeAsked {
  agentId: string;
  deviceId: string;
  name: string;
}

export interface DevicesTabState {
  filter: string;
  setFilter(text: string): void;
  confirmingId: string | null;
  setConfirmingId(id: string | null): void;
  revokingId: string | null;
  setRevokingId(id: string | null): void;
  /** A line said under one agent; another agent's list does not show it. */
  message: { agentId: string; text: string } | null;
  setMessage(message: { agentId: string; text: string } | null): void;
  asked: RevokeAsked | null;
  setAsked(asked: RevokeAsked | null): void;
  /** The agent whose removal waits for a confirmation. */
  confirmingRemoval: string | null;
  setConfirmingRemoval(agentId: string | null): void;
}

export function useDevicesTab(): DevicesTabState {
  const [filter, setFilter] = useState("");
  const [confirmingId, setConfirmingId] = useState<string | null>(null);
  const [revokingId, setRevokingId] = useState<string | null>(null);
  const [message, setMessage] = useState<{ agentId: string; text: string } | null>(null);
  const [asked, setAsked] = useState<RevokeAsked | null>(null);
  const [confirmingRemoval, setConfirmingRemoval] = useState<string | null>(null);
  return {
    filter,
    setFilter,
    confirmingId,
    setConfirmingId,
    revokingId,
    setRevokingId,
    message,
    setMessage,
    asked,
    setAsked,
    confirmingRemoval,
    setConfirmingRemoval,
  };
}

export interface DevicesTabProps {
  state: DevicesTabState;
  devices: readonly DeviceEntry[];
  /** Whose devices these are. */
  agent?: { id: string; name: string };
  onRefreshDevices(): void;
  onRevokeDevice(deviceId: string): void | Promise<void>;
  onRemoveAgent?(): Promise<void>;
}

/** What the person reads of a revoke: asked until the agent's list no longer holds the device. */
export function revokeLine(asked: RevokeAsked, devices: readonly DeviceEntry[], agentName: string): string {
  if (devices.some((device) => device.deviceId === asked.deviceId)) {
    return `Запрос на отзыв доступа для «${asked.name}» отправлен агенту «${agentName}». Ждём подтверждения агента.`;
  }
  return `Доступ для «${asked.name}» отозван. Остальные устройства не затронуты.`;
}

export function PlatformIcon({ platform }: { platform: string }) {
  return (
    <span class="zun-device-icon" style={{ color: "var(--zun-accent)", display: "inline-flex" }}>
      <LineIcon name={platformShape(platform)} size={17} />
    </span>
  );
}

const displayName = (device: DeviceEntry) => device.name || device.deviceId;

export function DevicesTab({ state, devices, agent, onRefreshDevices, onRevokeDevice, onRemoveAgent }: DevicesTabProps) {
  const listed = sortDevices(devices, state.filter);
  const now = Date.now();
  const agentId = agent?.id ?? "";
  const agentName = agent?.name ?? "";
  const say = (text: string) => state.setMessage({ agentId, text });

  const askToRevoke = (deviceId: string) => {
    const check = checkDeviceRevocation(devices, deviceId, false);
    if (check.allowed) return;
    if (check.needsConfirmation) state.setConfirmingId(deviceId);
    else say(check.reason);
  };

  const confirmRevoke = async (deviceId: string) => {
    const check = checkDeviceRevocation(devices, deviceId, true);
    if (!check.allowed) {
      say(check.reason || "Не удалось отозвать устройство");
      return;
    }
    state.setRevokingId(deviceId);
    state.setMessage(null);
    try {
      await onRevokeDevice(deviceId);
      state.setConfirmingId(null);
      // Done only once the agent says so: its list then no longer holds the device.
      state.setAsked({ agentId, deviceId, name: displayName(check.targetDevice) });
    } catch {
      // Not reported: the request may not have gone out, and the agent's next
      // list is the only answer that counts.
      state.setConfirmingId(null);
    } finally {
      state.setRevokingId(null);
    }
  };

  const removeAgent = async () => {
    state.setConfirmingRemoval(null);
    try {
      await onRemoveAgent?.();
    } catch (error) {
      say(`Не удалось удалить агента: ${error instanceof Error ? error.message : String(error)}`);
    }
  };

  const line =
    state.asked !== null && state.asked.agentId === agentId
      ? revokeLine(state.asked, devices, agentName)
      : state.message !== null && state.message.agentId === agentId
        ? state.message.text
        : "";

  return (
    <section class="zun-ps-card">
      <div class="zun-ps-card-row">
        <div>
          <h3 class="zun-ps-section-title">Подключённые устройства</h3>
          {agentName !== "" && <p class="zun-device-agent">Агент «{agentName}»</p>}
          <p class="zun-ps-muted">
            Каждое устройство использует свой E2EE-ключ. Отзыв одного устройства не затрагивает остальные.
          </p>
        </div>
        <button type="button" class="zun-ps-btn" onClick={() => onRefreshDevices()}>
          Обновить
        </button>
      </div>
      <input
        class="zun-ps-input"
        type="text"
        value={state.filter}
        placeholder="Фильтр по названию, платформе или ID..."
        aria-label="Поиск устройства"
        spellcheck={false}
        onInput={(event) => state.setFilter(event.currentTarget.value)}
      />
      {line !== "" ? (
        <div class="zun-ps-alert" role="status">
          {line}
        </div>
      ) : null}
      {listed.length === 0 ? (
        <p class="zun-ps-muted">Устройства не найдены</p>
      ) : (
        listed.map((device) =>
          state.confirmingId === device.deviceId ? (
            <div
              key={device.deviceId}
              class="zun-device-confirm-bar"
              role="alertdialog"
              aria-label="Подтверждение отзыва устройства"
            >
              <span>
                Отозвать доступ для <strong>{displayName(device)}</strong>? Другие устройства останутся подключёнными.
              </span>
              <span class="zun-ps-card-row">
                <button
                  type="button"
                  class="zun-ps-btn"
                  disabled={state.revokingId === device.deviceId}
                  onClick={() => state.setConfirmingId(null)}
                >
                  Отмена
                </button>
                <button
                  type="button"
                  class="zun-ps-btn tone-warn"
                  disabled={state.revokingId === device.deviceId}
                  onClick={() => void confirmRevoke(device.deviceId)}
                >
                  Подтвердить отзыв
                </button>
              </span>
            </div>
          ) : (
            <div key={device.deviceId} class={device.isCurrent ? "zun-device-row is-current" : "zun-device-row"}>
              <PlatformIcon platform={device.platform} />
              <div class="zun-device-info">
                <div>
                  <strong>{displayName(device)}</strong>
                  {device.isCurrent ? <span class="zun-ps-badge tone-accent">Это устройство</span> : null}
                  <span class="zun-ps-badge">{platformLabel(device.platform)}</span>
                </div>
                <div class="zun-ps-muted">
                  {`Последний вход: ${formatLastSeen(device.lastSeenAt, now)} · ID:`}{" "}
                  <code style={{ fontFamily: "var(--zun-font-mono)" }}>{device.deviceId}</code>
                </div>
              </div>
              <button type="button" class="zun-ps-btn tone-warn" onClick={() => askToRevoke(device.deviceId)}>
                Отозвать доступ
              </button>
            </div>
          ),
        )
      )}
      {onRemoveAgent && agentName !== "" && (
        <div class="zun-device-removal">
          {state.confirmingRemoval === agentId ? (
            <div class="zun-device-confirm-bar" role="alertdialog" aria-label="Подтверждение удаления агента">
              <span>
                Удалить агента <strong>{agentName}</strong> с этого компьютера? Ключ этого устройства будет стёрт; чтобы
                вернуться к агенту, подключите его заново.
              </span>
              <span class="zun-ps-card-row">
                <button type="button" class="zun-ps-btn" onClick={() => state.setConfirmingRemoval(null)}>
                  Отмена
                </button>
                <button type="button" class="zun-ps-btn tone-warn" onClick={() => void removeAgent()}>
                  Удалить агента
                </button>
              </span>
            </div>
          ) : (
            <button type="button" class="zun-ps-btn tone-warn" onClick={() => state.setConfirmingRemoval(agentId)}>
              Удалить агента «{agentName}» с этого компьютера
            </button>
          )}
        </div>
      )}
    </section>
  );
}
