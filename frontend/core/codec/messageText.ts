// How long the text of one chat message may be. The agent host takes a
// message as one frame, and a text of tens of megabytes held both windows for
// half a minute on its way out; the screens refuse it before it is sent.

/** Most UTF-8 bytes of one message's text. */
export const MAX_MESSAGE_TEXT_BYTES = 4_194_304;

export const MESSAGE_TOO_LONG = "Сообщение слишком длинное: больше 4 МиБ. Сократите текст или отправьте его файлом";

/** Whether the text's UTF-8 form is at most MAX_MESSAGE_TEXT_BYTES long. */
export function messageTextFits(text: string): boolean {
  if (text.length > MAX_MESSAGE_TEXT_BYTES) return false;
  if (text.length * 3 <= MAX_MESSAGE_TEXT_BYTES) return true;
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code < 0x80) bytes += 1;
    else if (code < 0x800) bytes += 2;
    else if (code >= 0xd800 && code <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      // A pair is four bytes; a lone surrogate is written as U+FFFD, three.
      if (next >= 0xdc00 && next <= 0xdfff) {
        bytes += 4;
        i++;
      } else bytes += 3;
    } else bytes += 3;
  }
  return bytes <= MAX_MESSAGE_TEXT_BYTES;
}
