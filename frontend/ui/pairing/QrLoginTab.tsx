// The phone scans this screen's code and hands its agents over through a relay room.
import { RELAY_CHOICES } from "../../core/catalogues";
import { QrCodeView } from "../components/QrCodeView";
import { formatCountdown } from "../inputFormat";
import { Icon } from "./icons";
import { Badge, FailureAlert, MONOSPACE, type Tone } from "./widgets";
import { relayChoice } from "./relays";
import type { QrLoginState } from "./useQrLogin";

function statusBadge(login: QrLoginState, expired: boolean): { tone: Tone; text: string } {
  const relay = relayChoice(login.relayId).label;
  if (expired || login.status === "expired") return { tone: "caution", text: "Срок действия QR истёк" };
  if (login.status === "accepted") return { tone: "ok", text: "Подключение подтверждено с телефона" };
  if (login.status === "waiting") return { tone: "ok", text: `Ожидание сканирования · ${relay}` };
  if (login.status === "error") return { tone: "warn", text: "Ошибка канала релея" };
  return { tone: "accent", text: `Подключение к ${relay}...` };
}

export function QrLoginTab({ login }: { login: QrLoginState }) {
  const expired = login.remainingMs === 0;
  const badge = statusBadge(login, expired);
  const refreshButton = (
    <button type="button" class="zun-ps-btn" onClick={login.refresh}>
      <Icon name="refresh" />
      Обновить QR
    </button>
  );
  return (
    <div class="zun-qr-layout">
      <div>
        <Badge tone={badge.tone}>{badge.text}</Badge>
        <div class="zun-ps-segmented" role="group" aria-label="Выбор релея">
          {RELAY_CHOICES.map((choice) => (
            <button
              type="button"
              key={choice.id}
              class={`zun-ps-seg-btn${choice.id === login.relayId ? " is-active" : ""}`}
              aria-pressed={choice.id === login.relayId}
              onClick={() => login.chooseRelay(choice.id)}
            >
              {choice.short}
            </button>
          ))}
        </div>
        <div class={`zun-qr-wrap${expired ? " is-expired" : ""}`}>
          {login.session && (
            <QrCodeView value={login.session.uri} size={228} level="L" ariaLabel="QR-код для входа на компьютер" />
          )}
          {expired && (
            <div class="zun-qr-expired-overlay">
              <span>QR-код истёк</span>
              {refreshButton}
            </div>
          )}
        </div>
      </div>
      <div>
        <h3 class="zun-ps-section-title">Вход по QR-коду с телефона</h3>
        <p class="zun-ps-muted">
          Откройте Zun на телефоне → Настройки → Устройства → Подключить компьютер и наведите камеру на экран
        </p>
        <div class="zun-ps-card">
          <div class="zun-ps-card-row">
            <span class="zun-ps-muted">Комната релея</span>
            <span style={MONOSPACE}>{login.session?.room ?? ""}</span>
          </div>
          <div class="zun-ps-card-row">
            <span class="zun-ps-muted">Действует ещё</span>
            {/* A code whose relay failed cannot be scanned: no time runs down for it. */}
            <span>{login.status === "error" ? "—" : formatCountdown(login.remainingMs)}</span>
          </div>
          <div class="zun-ps-card-row">
            <span class="zun-ps-muted">Имя устройства</span>
            <span>{login.session?.deviceName ?? ""}</span>
          </div>
        </div>
        {refreshButton}
        {login.error && <FailureAlert text={login.error} />}
      </div>
    </div>
  );
}
