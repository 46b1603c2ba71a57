// The agent host found on this computer, and the one-click connect to it.
import { LOCAL_AGENT_SERVER } from "../../core/pairing/inputs";
import { Icon, Spinner } from "./icons";
import { Alert, Badge, FailureAlert, MONOSPACE } from "./widgets";
import type { LocalHermesState } from "./useLocalHermes";

const FOUND_TEXT = "На этом компьютере найден ваш агент — подключить в 1 клик";

/** The highlighted card the other tabs show while the host is found. */
export function LocalAgentBanner({ local }: { local: LocalHermesState }) {
  const { detection } = local;
  if (!detection.found) return null;
  return (
    <div class="zun-ps-card is-highlighted">
      <Icon name="terminal" />
      <div>
        <div>{FOUND_TEXT}</div>
        <div class="zun-ps-muted" style={MONOSPACE}>
          {detection.directUrl || LOCAL_AGENT_SERVER}
          {detection.zunctlPath ? ` · ${detection.zunctlPath}` : ""}
        </div>
      </div>
      <button type="button" class="zun-ps-btn" disabled={local.busy} onClick={local.connect}>
        {local.busy && <Spinner />}
        Подключить
      </button>
    </div>
  );
}

export function LocalAgentTab({ local }: { local: LocalHermesState }) {
  const { detection } = local;
  return (
    <div>
      <div class={`zun-ps-card${detection.found ? " is-highlighted" : ""}`}>
        <div class="zun-ps-card-row">
          <h3 class="zun-ps-section-title">Автообнаружение локального Hermes</h3>
          <button type="button" class="zun-ps-btn" disabled={local.detecting} onClick={local.detect}>
            {local.detecting ? <Spinner /> : <Icon name="refresh" />}
            {local.detecting ? "Поиск..." : "Проверить снова"}
          </button>
        </div>
        {detection.found ? (
          <>
            <p>{FOUND_TEXT}</p>
            <div class="zun-ps-card-row">
              <span class="zun-ps-muted">Источник</span>
              <Badge tone="ok">{detection.source}</Badge>
            </div>
            {detection.directUrl && (
              <div class="zun-ps-card-row">
                <span class="zun-ps-muted">Прямой адрес</span>
                <span style={MONOSPACE}>{detection.directUrl}</span>
              </div>
            )}
            {detection.port !== null && detection.port !== undefined && (
              <div class="zun-ps-card-row">
                <span class="zun-ps-muted">Локальный порт</span>
                <span style={MONOSPACE}>:{detection.port}</span>
              </div>
            )}
            {detection.zunctlPath && (
              <div class="zun-ps-card-row">
                <span class="zun-ps-muted">Утилита zunctl.py</span>
                <span style={MONOSPACE}>{detection.zunctlPath}</span>
              </div>
            )}
            <button type="button" class="zun-ps-btn" disabled={local.busy} onClick={local.connect}>
              {local.busy && <Spinner />}
              Подключить локальный агент в 1 клик
            </button>
          </>
        ) : (
          <Alert kind="info">
            <div>Локальный Hermes на этом ПК не обнаружен.</div>
            <div class="zun-ps-muted">
              Проверяются <code>~/.hermes/plugins/zun-platform/zunctl.py</code> и порт <code>127.0.0.1:8790</code>. Если
              агент работает на другом компьютере, используйте вкладку «QR с экрана» или «Код переноса».
            </div>
          </Alert>
        )}
      </div>
      {local.error && <FailureAlert text={local.error} />}
    </div>
  );
}
