// The main window's modal for pairing a new agent, four ways, one per tab. It only produces
// pairing targets and hands them to the caller; its one network use is the QR login's relay room.
import { useEffect, useRef, useState } from "preact/hooks";
import type { PairingTarget } from "../../core";
import type { LineIconName } from "../components/LineIcon";
import { useModalKeyboard } from "../components/keyboardPlace";
import { onTabListKey, tabStopOf } from "../components/tabListKeys";
import { pairingDeviceName } from "./deviceName";
import { Icon } from "./icons";
import type { DetectLocalHermes, IssueLocalHermesTicket } from "./localHermes";
import { LinkTab, useLinkInput, type PairedAgents } from "./LinkTab";
import { LocalAgentBanner, LocalAgentTab } from "./LocalAgentTab";
import { Badge } from "./widgets";
import { QrLoginTab } from "./QrLoginTab";
import { TransferCodeTab, useTransferCode } from "./TransferCodeTab";
import { useLocalHermes } from "./useLocalHermes";
import { useQrLogin, type OpenQrSocket } from "./useQrLogin";

export type PairingMode = "qr" | "code" | "localhost" | "link";

export interface ConnectAgentDialogProps {
  open?: boolean;
  onClose?: () => void;
  onPairedTarget: (target: PairingTarget) => Promise<unknown>;
  onPairedTargets?: (targets: PairingTarget[]) => Promise<unknown>;
  /** Which agents of a QR hand-over failed and why, when the dialog closed before they did. */
  onHandOverFailed?: (text: string) => void;
  deviceName?: string;
  initialMode?: PairingMode;
  initialLink?: string;
  openQrSocket?: OpenQrSocket;
  detectLocalHermesFn?: DetectLocalHermes;
  issueLocalTicketFn?: IssueLocalHermesTicket;
  /** The agents paired already: a link to one of them offers it back rather than a copy. */
  pairedAgents?: PairedAgents;
}

const TABS: readonly { mode: PairingMode; label: string; icon: LineIconName }[] = [
  { mode: "qr", label: "QR с экрана", icon: "qr" },
  { mode: "code", label: "Код переноса", icon: "key" },
  { mode: "localhost", label: "Localhost 1-Click", icon: "terminal" },
  { mode: "link", label: "Ссылка zun://", icon: "link" },
];

export function ConnectAgentDialog(props: ConnectAgentDialogProps) {
  const { open = true, onClose, onPairedTarget, initialMode = "qr", initialLink = "" } = props;
  const [mode, setMode] = useState<PairingMode>(initialMode);
  const deviceName = props.deviceName?.trim() ? props.deviceName : pairingDeviceName();

  const login = useQrLogin({
    open,
    shown: mode === "qr",
    deviceName,
    openQrSocket: props.openQrSocket,
    onPairedTarget,
    onPairedTargets: props.onPairedTargets,
    onHandOverFailed: props.onHandOverFailed,
  });
  const local = useLocalHermes({
    open,
    detectLocalHermesFn: props.detectLocalHermesFn,
    issueLocalTicketFn: props.issueLocalTicketFn,
    onPairedTarget,
  });
  const codeForm = useTransferCode(onPairedTarget);
  const linkInput = useLinkInput(initialLink, onPairedTarget, props.pairedAgents);

  useEffect(() => {
    if (!open || !onClose) return undefined;
    const closeOnEscape = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      onClose();
    };
    window.addEventListener("keydown", closeOnEscape);
    return () => window.removeEventListener("keydown", closeOnEscape);
  }, [open, onClose]);

  // A dialog a link opened takes the focus on itself, away from whatever the
  // person was typing into; Enter on it confirms the link once that is allowed.
  // Otherwise the keyboard starts on the chosen way of pairing, where its ring
  // is seen, and the arrows move among the ways.
  const self = useRef<HTMLDivElement>(null);
  useModalKeyboard(self, open);
  useEffect(() => {
    if (!open) return;
    if (linkInput.fromLink) self.current?.focus();
    else self.current?.querySelector<HTMLElement>("[role='tab'][aria-selected='true']")?.focus();
  }, [open]);
  const confirmByEnter = (event: KeyboardEvent) => {
    if (event.key !== "Enter" || event.target !== event.currentTarget || mode !== "link" || !linkInput.fromLink) return;
    event.preventDefault();
    if (!linkInput.heldSinceBefore(event)) void linkInput.submit(event);
  };

  if (!open) return null;
  return (
    <div
      ref={self}
      class="zun-ps-backdrop"
      role="dialog"
      aria-modal="true"
      aria-label="Подключение агента Zun Desktop"
      tabIndex={-1}
      onClick={onClose}
      onKeyDown={confirmByEnter}
    >
      <div class="zun-ps-modal" onClick={(event) => event.stopPropagation()}>
        <header class="zun-ps-header">
          <span class="zun-ps-header-icon">
            <Icon name="qr" size={20} />
          </span>
          <div>
            <h2 class="zun-ps-header-title">Подключить агента</h2>
            <p class="zun-ps-header-subtitle">Выберите удобный способ сопряжения ПК с вашим Hermes-агентом</p>
          </div>
          {onClose && (
            <button type="button" class="zun-ps-close-btn" aria-label="Закрыть окно подключения" onClick={onClose}>
              <Icon name="close" />
            </button>
          )}
        </header>
        <div
          class="zun-ps-tabs"
          role="tablist"
          aria-label="Способы сопряжения"
          onKeyDown={(event) =>
            onTabListKey(
              event,
              TABS.findIndex((tab) => tab.mode === mode),
              TABS.length,
              (index) => setMode(TABS[index]!.mode),
            )
          }
        >
          {TABS.map((tab) => (
            <button
              type="button"
              key={tab.mode}
              role="tab"
              aria-selected={tab.mode === mode}
              tabIndex={tabStopOf(tab.mode === mode)}
              class={`zun-ps-tab${tab.mode === mode ? " is-active" : ""}`}
              onClick={() => setMode(tab.mode)}
            >
              <Icon name={tab.icon} />
              {tab.label}
              {tab.mode === "localhost" && local.detection.found && <Badge tone="ok">Найден</Badge>}
            </button>
          ))}
        </div>
        <div class="zun-ps-body" role="tabpanel">
          {mode !== "localhost" && <LocalAgentBanner local={local} />}
          {mode === "qr" && <QrLoginTab login={login} />}
          {mode === "code" && <TransferCodeTab form={codeForm} />}
          {mode === "localhost" && <LocalAgentTab local={local} />}
          {mode === "link" && <LinkTab input={linkInput} />}
        </div>
      </div>
    </div>
  );
}
