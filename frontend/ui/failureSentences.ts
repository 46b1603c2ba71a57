// What a failure code means, in a sentence a person can act on. The
// connection, the agent pool and the agent store fail with short English
// codes; a screen shows the sentence and keeps the code only as small print,
// for a report. One table per place a code is met, so a screen that meets the
// same code in another situation adds its own table here.

export interface ExplainedFailure {
  /** What the person reads. */
  sentence: string;
  /** The code behind it, for small print; null when the failure was a sentence already. */
  code: string | null;
}

const NOTHING_KEPT = "ничего не сохранено";
const NEW_TICKET = "Возьмите у агента новый код или ссылку.";

/** Why pairing a new agent failed: what the connect dialog says. */
export const PAIRING_FAILURE_SENTENCES: Readonly<Record<string, string>> = {
  protocol_error: `Ответ агента не прошёл проверку защищённого сопряжения, ${NOTHING_KEPT}. ${NEW_TICKET}`,
  unauthorized: `Агент не принял этот код: он уже использован или устарел. ${NEW_TICKET}`,
  pairing_timeout: "Агент не ответил за 15 секунд. Проверьте, что он запущен, и попробуйте снова.",
  pairing_cancelled: "Сопряжение прервано. Попробуйте снова.",
  connection_cancelled: "Подключение прервано. Попробуйте снова.",
  connection_forgetting: "Подключение ещё закрывается. Попробуйте снова через несколько секунд.",
  connection_timeout: "Агент не ответил вовремя. Проверьте, что он запущен, и попробуйте снова.",
  local_probe_timeout: "Агент не ответил вовремя. Проверьте, что он запущен, и попробуйте снова.",
  server_unavailable: "Сервер закрыл соединение раньше, чем ответил агент. Проверьте адрес и попробуйте снова.",
  relay_conflict_4409: "Комната релея занята другим подключением. Подождите немного и попробуйте снова.",
  insecure_transport: `Этот адрес не защищён, а код без ключа агента передал бы ключ устройства открыто, ${NOTHING_KEPT}.`,
  "WebSocket creation failed": "Не удалось открыть соединение по этому адресу.",
  max_agents_reached: "Подключено уже 10 агентов, больше нельзя. Отключите одного, чтобы добавить нового.",
  pairing_in_progress: "Уже идёт другое сопряжение. Дождитесь его окончания.",
  agent_already_paired: "Это устройство агента уже подключено.",
  pairing_identity_mismatch: `Агент назвал в ответе другое устройство, ${NOTHING_KEPT}.`,
  device_identity_mismatch: `Агент назвал в ответе другое устройство, ${NOTHING_KEPT}.`,
  pairing_required: `Агент прислал ключ раньше, чем закончилось сопряжение, ${NOTHING_KEPT}.`,
  invalid_device_id: `Агент прислал недопустимый номер устройства, ${NOTHING_KEPT}.`,
  invalid_device_key: `Агент прислал недопустимый ключ устройства, ${NOTHING_KEPT}.`,
  invalid_server: `У агента нет адреса для подключения, ${NOTHING_KEPT}.`,
  secret_readback_failed: "Ключ агента не удалось надёжно сохранить в хранилище секретов.",
  invalid_agent_index: "Список подключённых агентов повреждён, новый агент не добавлен.",
};

/** Why a paired agent is offline when its connection was refused rather than lost: the line under the chat header. */
export const OFFLINE_REASON_SENTENCES = {
  refused:
    "Агент не принял это устройство. Отказ не подтверждён ключом агента, поэтому попытки подключиться продолжаются; если агент и правда забыл устройство, подключите его снова.",
  pairing_ended: "Агент завершил сопряжение с этим устройством. Чтобы продолжить, подключите его снова.",
} as const satisfies Readonly<Record<string, string>>;

const SERVER_REFUSED = "Агент отказал в подключении.";
const PAIRING_FAILED = "Не удалось подключить агента.";
const SERVER_ERROR_PREFIX = "server_error:";
const CYRILLIC = /[\u0400-\u04FF]/u;

/** A pairing failure's message as the connect dialog shows it. */
export function explainPairingFailure(message: string): ExplainedFailure {
  const text = message.trim();
  const known = PAIRING_FAILURE_SENTENCES[text];
  if (known !== undefined) return { sentence: known, code: text };
  if (text.startsWith(SERVER_ERROR_PREFIX)) return { sentence: SERVER_REFUSED, code: text };
  // Our own sentences (the pairing inputs' checks, the tabs' fallbacks) are shown as they are.
  if (text === "" || CYRILLIC.test(text)) return { sentence: text || PAIRING_FAILED, code: null };
  return { sentence: PAIRING_FAILED, code: text };
}

const HISTORY_FAILURE_REASONS: Readonly<Record<string, string>> = {
  busy: "агент занят",
  timeout: "агент не ответил вовремя",
};

function historyFailureReason(reason: string): string {
  return HISTORY_FAILURE_REASONS[reason] ?? `агент ответил ошибкой «${reason}»`;
}

/** Why the conversation's history is missing, while it is asked for again. */
export function historyFailureSentence(reason: string): string {
  return `Не удалось загрузить историю диалога: ${historyFailureReason(reason)}. Попробуем ещё раз сами.`;
}

/** A frame of the agent's over the link's maximum (32 MiB) was refused unread; the link was opened again. */
export const REFUSED_FRAME_SENTENCE =
  "Агент прислал сообщение больше 32 МиБ — оно не принято и в разговоре не показано. Связь с агентом открыта заново.";

/** Why the earlier messages did not come; they are asked for again when the person says so. */
export function olderHistoryFailureSentence(reason: string): string {
  return `Не удалось загрузить более ранние сообщения: ${historyFailureReason(reason)}.`;
}
