// The fixed sentences with which pairing and the desktop QR login fail; the connect dialog
// shows them to the user as they are.

export const PAIRING_ERROR_TEXTS = [
  "Не указан адрес сервера",
  "Недопустимый адрес WebSocket",
  "Билет должен содержать 8 допустимых символов",
  "Некорректные данные base64url",
  "Некорректная длина или кодировка",
  "Комната не соответствует билету",
  "Некорректный JSON билета",
  "Повтор параметра ссылки",
  "Локальный Hermes недоступен",
  "Несовпадение локального билета",
  "Некорректная комната QR",
  "Срок действия QR истёк",
  "Некорректный список агентов",
  "Неизвестный кадр входа",
  "Не удалось проверить предложение входа",
  "Сессия QR уже использована",
  "Соединение с релеем прервано",
  "Некорректный кадр входа",
  "Не удалось принять предложение входа",
] as const;

export type PairingErrorText = (typeof PAIRING_ERROR_TEXTS)[number];

export function pairingError(text: PairingErrorText): Error {
  return new Error(text);
}
