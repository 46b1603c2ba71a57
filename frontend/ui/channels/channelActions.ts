// What the channels drawer asks of the active agent, bound to that agent's
// connection. Every request is handed over and not awaited: the agent's next
// channel list carries the outcome.
import { NOT_CONNECTED } from "../desktopController";
import type { ChannelApprovalMode } from "../snapshot";
import { mailSaveFields, type NormalizedMailAccount } from "./mailAccount";

export type Handed = void | Promise<void>;

export interface ChannelsDrawerActions {
  onChangeApprovalMode(mode: ChannelApprovalMode): Handed;
  onAddMailAccount(account: NormalizedMailAccount): Handed;
  onTestMailAccount(id: string): Handed;
  onRemoveAccount(id: string): Handed;
  onStartTelegramLogin(): Handed;
  onSubmitTelegram2fa(accountId: string, password: string): Handed;
  onStartWhatsAppQr(): Handed;
  onRequestWhatsAppCode(phone: string): Handed;
}

/** The channel requests of one agent connection. */
export interface ChannelConnection {
  readonly state: string;
  setChannelApprovalMode(mode: string): unknown;
  saveMailChannel(config: Record<string, unknown>): unknown;
  testMailChannel(config: Record<string, unknown>): unknown;
  removeChannel(id: string): unknown;
  startTelegramQrLogin(options?: Record<string, unknown>): unknown;
  pollTelegramQrLogin(loginId: string): unknown;
  verifyTelegramLogin(options: Record<string, unknown>): unknown;
  startWhatsAppPairing(options: Record<string, unknown>): unknown;
}

export interface BoundChannelActions extends ChannelsDrawerActions {
  /** Asks about a Telegram QR login in progress (the root's timer calls it). */
  pollTelegramLogin(loginId: string): void;
}

export function channelActions(connection: () => ChannelConnection | undefined): BoundChannelActions {
  const online = () => {
    const socket = connection();
    return socket?.state === "connected" ? socket : undefined;
  };
  // Every request a person asks for fails without a connection, so that it
  // never looks sent when it was not.
  const required = () => {
    const socket = online();
    if (!socket) throw new Error(NOT_CONNECTED);
    return socket;
  };
  return {
    onChangeApprovalMode: (mode) => void required().setChannelApprovalMode(mode),
    onAddMailAccount: (account) => void required().saveMailChannel(mailSaveFields(account)),
    onTestMailAccount: (id) => void required().testMailChannel({ id }),
    onRemoveAccount: (id) => void required().removeChannel(id),
    onStartTelegramLogin: () => void required().startTelegramQrLogin(),
    onSubmitTelegram2fa: (accountId, password) => void required().verifyTelegramLogin({ login_id: accountId, password }),
    onStartWhatsAppQr: () => void required().startWhatsAppPairing({ mode: "qr" }),
    onRequestWhatsAppCode: (phone) => void required().startWhatsAppPairing({ mode: "code", phone }),
    // The root's timer, not a person: offline it simply asks nothing.
    pollTelegramLogin: (loginId) => void online()?.pollTelegramQrLogin(loginId),
  };
}
