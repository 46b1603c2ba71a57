// Why the person's message did not go out, or what it still waits for, as its
// bubble says it. The outbox keeps a code for what it decided itself; a file's
// failure is kept already in words, naming the file.
import type { DeliveryWait } from "../core/chatMessage";
import { NO_ACK, OFFLINE_TOO_LONG, REFUSED, SEND_LIMIT } from "../core/outbox";
import { readableError } from "./errorText";

/** A message that found no connection to its agent for too long. */
export const NOT_SENT_OFFLINE = "Сообщение не отправлено: агент не подключён";
export const NOT_SENT_NO_ACK = "Сообщение не отправлено: агент не подтвердил получение";
export const NOT_SENT_REFUSED = "Сообщение не отправлено: агент его не принял";
export const NOT_SENT_IN_CALL = "Сообщение не отправлено: идёт живой разговор";
export const NOT_SENT_SEND_LIMIT = "Сообщение не отправлено: агент не подтвердил получение после трёх попыток";
/** A queued message the page could not store. */
export const NOT_KEPT = "Не сохранено на этом компьютере: пропадёт, если закрыть программу до отправки";

const CODE_TEXTS: Readonly<Record<string, string>> = {
  [NO_ACK]: NOT_SENT_NO_ACK,
  [OFFLINE_TOO_LONG]: NOT_SENT_OFFLINE,
  [REFUSED]: NOT_SENT_REFUSED,
  [SEND_LIMIT]: NOT_SENT_SEND_LIMIT,
  bad_message: NOT_SENT_REFUSED,
  bad_attachment: NOT_SENT_REFUSED,
  owner_required: NOT_SENT_REFUSED,
  forbidden: NOT_SENT_REFUSED,
  LIVE_BULK_PAUSED: NOT_SENT_IN_CALL,
};

const CYRILLIC = /[\u0400-\u04FF]/;

export function deliveryErrorText(deliveryError: string | undefined): string {
  const code = (deliveryError ?? "").trim();
  const known = CODE_TEXTS[code];
  if (known !== undefined) return known;
  if (CYRILLIC.test(code)) return code;
  return code === "" ? "Сообщение не отправлено" : `Сообщение не отправлено (${readableError(code)})`;
}

export const SENDING = "отправляется…";
export const WAITING_AGENT_SILENT = "Агент не отвечает — ждём ответа…";
export const WAITING_AGENT_AWAY = "Ждёт подключения агента…";

const WAIT_TEXTS: Readonly<Record<DeliveryWait, string>> = {
  agent_silent: WAITING_AGENT_SILENT,
  agent_away: WAITING_AGENT_AWAY,
};

/** What a message on its way has been waiting for a while, in words; `undefined` while it waits only for its turn. */
export function waitingText(waiting: DeliveryWait | undefined): string | undefined {
  return waiting === undefined ? undefined : WAIT_TEXTS[waiting];
}
