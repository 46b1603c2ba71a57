// How a failure reads to a person. Errors travel as their message, which is
// either a sentence of ours (already Russian) or a code from the connection,
// the call or the sound engine; a code a person may meet has its own text,
// any other keeps the code after a Russian lead so it can still be reported.
import { errorMessage } from "../core/errorMessage";

export { errorMessage };

export const NOT_CONNECTED_TEXT = "Агент не подключён";
export const MIC_NOT_FOUND_TEXT = "Микрофон не найден";
export const MIC_DENIED_TEXT = "Нет доступа к микрофону";

const CODE_TEXTS: Readonly<Record<string, string>> = {
  not_connected: NOT_CONNECTED_TEXT,
  PERMISSION_DENIED: MIC_DENIED_TEXT,
  // What the web view's own audio rejects with when the engine could not start.
  NotAllowedError: MIC_DENIED_TEXT,
  SecurityError: MIC_DENIED_TEXT,
  NotFoundError: MIC_NOT_FOUND_TEXT,
  OverconstrainedError: MIC_NOT_FOUND_TEXT,
};

// The sound engine's own failures name the direction and the layer's reason.
const ENGINE_TEXTS: ReadonlyArray<[RegExp, string]> = [
  [/^input device unavailable$/, MIC_NOT_FOUND_TEXT],
  [/^cannot open input device .*: (Permission denied|Operation not permitted)$/, MIC_DENIED_TEXT],
  [/^cannot open input device .*: (No such (file or directory|device)|No such device or address)$/, MIC_NOT_FOUND_TEXT],
];

const CYRILLIC = /[\u0400-\u04FF]/;

/** A failure's message as a person reads it. */
export function readableError(message: string): string {
  const text = message.trim();
  const known = CODE_TEXTS[text] ?? ENGINE_TEXTS.find(([pattern]) => pattern.test(text))?.[1];
  if (known !== undefined) return known;
  if (text === "" || CYRILLIC.test(text)) return text;
  return `Ошибка: ${text}`;
}

/** The text form of a failure as the main window and the launcher show it. */
export function errorText(error: unknown): string {
  return readableError(errorMessage(error));
}
