// The devices paired with the active agent, with a filter and a two-step
// revoke. The list changes only with the agent's next device list.
import { useState } from "preact/hooks";
import type { DeviceEntry } from "../snapshot";
import { LineIcon } from "../components/LineIcon";
import { checkDeviceRevocation, formatLastSeen, platformLabel, platformShape, sortDevices } from "./devices";

export interface DevicesTabState {
  filter: string;
  setFilter(text: string): void;
  confirmingId: string | null;
  setConfirmingId(id: string | null): void;
  revokingId: string | null;
  setRevokingId(id: string | null): void;
  message: string;
  setMessage(text: string): void;
}

export function useDevicesTab(): DevicesTabState {
  const [filter, setFilter] = useState("");
  const [confirmingId, setConfirmingId] = useState<string | null>(null);
  const [revokingId, setRevokingId] = useState<string | null>(null);
  const [message, setMessage] = useState("");
  return { filter, setFilter, confirmingId, setConfirmingId, revokingId, setRevokingId, message, setMessage };
}

export interface DevicesTabProps {
  state: DevicesTabState;
  devices: readonly DeviceEntry[];
  onRefreshDevices(): void;
  onRevokeDevice(deviceId: string): void | Promise<void>;
}

export function PlatformIcon({ platform }: { platform: string }) {
  return (
    <span class="zun-device-icon" style={{ color: "var(--zun-accent)", display: "inline-flex" }}>
      <LineIcon name={platformShape(platform)} size={17} />
    </span>
  );
}

const displayName = (device: DeviceEntry) => device.name || device.deviceId;

export function DevicesTab({ state, devices, onRefreshDevices, onRevokeDevice }: DevicesTabProps) {
  const listed = sortDevices(devices, state.filter);
  const now = Date.now();

  const askToRevoke = (deviceId: string) => {
    const check = checkDeviceRevocation(devices, deviceId, false);
    if (check.allowed) return;
    if (check.needsConfirmation) state.setConfirmingId(deviceId);
    else state.setMessage(check.reason);
  };

  const confirmRevoke = async (deviceId: string) => {
    const check = checkDeviceRevocation(devices, deviceId, true);
    if (!check.allowed) {
      state.setMessage(check.reason || "Не удалось отозвать устройство");
      return;
    }
    state.setRevokingId(deviceId);
    state.setMessage("");
    try {
      await onRevokeDevice(deviceId);
      state.setConfirmingId(null);
      state.setMessage(`Доступ для «${displayName(check.targetDevice)}» отозван. Остальные устройства не затронуты.`);
    } catch {
      // Not reported: the request may not have gone out, and the agent's next
      // list is the only answer that counts.
      state.setConfirmingId(null);
    } finally {
      state.setRevokingId(null);
    }
  };

  return (
    <section class="zun-ps-card">
      <div class="zun-ps-card-row">
        <div>
          <h3 class="zun-ps-section-title">Подключённые устройства</h3>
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
      {state.message ? (
        <div class="zun-ps-alert" role="status">
          {state.message}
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
    </section>
  );
}
