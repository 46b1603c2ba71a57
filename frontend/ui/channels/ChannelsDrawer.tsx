// The main window's panel for the active agent's outside channels: mailboxes,
// a Telegram user account and WhatsApp, and when the agent must ask before
// sending. It shows what the agent last reported and sends every change as a
// request without waiting: the agent's next list is the answer.
import { useEffect, useState } from "preact/hooks";
import type { ChannelAccount, ChannelApprovalMode } from "../snapshot";
import { CHANNEL_APPROVAL_MODES } from "./channelCatalogue";
import type { ChannelsDrawerActions } from "./channelActions";
import { LineIcon } from "../components/LineIcon";
import { MailTab, useMailTab } from "./MailTab";
import { handOver } from "./widgets";
import { ChoiceButtons } from "../components/ChoiceButtons";
import { DrawerFrame, useEscapeKey } from "../components/DialogFrame";
import { TelegramTab, useTelegramTab } from "./TelegramTab";
import { useWhatsAppTab, WhatsAppTab } from "./WhatsAppTab";

export type ChannelsTab = "mail" | "telegram" | "whatsapp";

export interface ChannelsDrawerProps extends ChannelsDrawerActions {
  open: boolean;
  onClose(): void;
  accounts: readonly ChannelAccount[];
  approvalMode: ChannelApprovalMode;
}

export function ChannelsDrawer(props: ChannelsDrawerProps) {
  const { open, onClose, accounts } = props;
  const [tab, setTab] = useState<ChannelsTab>("mail");
  const mailAccounts = accounts.filter((account) => account.kind === "mail");
  const telegram = accounts.find((account) => account.kind === "telegram");
  const whatsapp = accounts.find((account) => account.kind === "whatsapp");
  const mail = useMailTab();
  const telegramState = useTelegramTab();
  const whatsappState = useWhatsAppTab(whatsapp?.code8);
  // A request that could not be handed over says why; what the agent makes
  // of one that left arrives with its next list.
  const [actionError, setActionError] = useState("");
  const fireAndForget = (run: () => void | Promise<void>): void => {
    setActionError("");
    void handOver(run).then((failed) => {
      if (failed !== undefined) setActionError(failed);
    });
  };

  // The drawer keeps its state while closed, but not a typed password.
  useEffect(() => {
    if (open) return undefined;
    mail.forgetPassword();
    telegramState.forgetPassword();
    return undefined;
  }, [open]);

  useEscapeKey(open, onClose);

  if (!open) return null;

  const tabs: readonly { id: ChannelsTab; label: string }[] = [
    { id: "mail", label: `Почта (${mailAccounts.length})` },
    { id: "telegram", label: "Telegram" },
    { id: "whatsapp", label: "WhatsApp" },
  ];

  return (
    <DrawerFrame
      label="Внешние каналы"
      icon={<LineIcon name="channels" size={20} />}
      title="Внешние каналы"
      subtitle={
        <>
          Почта IMAP/SMTP, Telegram и WhatsApp (<code>channels_v1</code>)
        </>
      }
      closeLabel="Закрыть шторку внешних каналов"
      onClose={onClose}
    >
      <ApprovalMode mode={props.approvalMode} onChange={(mode) => fireAndForget(() => props.onChangeApprovalMode(mode))} />
      {actionError ? (
        <div class="zun-ps-alert is-error" role="alert">
          {actionError}
        </div>
      ) : null}
      <ChoiceButtons
        role="tab"
        label="Каналы связи"
        options={tabs}
        selected={tab}
        onSelect={(id) => setTab(id)}
      />
      <div role="tabpanel">
        {tab === "mail" ? (
          <MailTab state={mail} accounts={mailAccounts} actions={props} fireAndForget={fireAndForget} />
        ) : tab === "telegram" ? (
          <TelegramTab state={telegramState} account={telegram} actions={props} fireAndForget={fireAndForget} />
        ) : (
          <WhatsAppTab state={whatsappState} account={whatsapp} actions={props} fireAndForget={fireAndForget} />
        )}
      </div>
    </DrawerFrame>
  );
}

function ApprovalMode({ mode, onChange }: { mode: ChannelApprovalMode; onChange(mode: ChannelApprovalMode): void }) {
  const chosen = CHANNEL_APPROVAL_MODES.find((option) => option.id === mode) ?? CHANNEL_APPROVAL_MODES[0]!;
  return (
    <section class="zun-ps-card">
      <h3 class="zun-ps-section-title">
        <LineIcon name="security" size={18} /> Подтверждение исходящей отправки
      </h3>
      <ChoiceButtons
        role="radio"
        label="Режим подтверждения отправки"
        options={CHANNEL_APPROVAL_MODES}
        selected={chosen.id}
        onSelect={onChange}
      />
      <p class="zun-ps-muted">{chosen.hint}</p>
    </section>
  );
}
