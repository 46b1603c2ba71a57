// A count said in Russian words: "1 непрочитанное сообщение", "3 непрочитанных
// сообщения", "5 непрочитанных сообщений".

const RULES = new Intl.PluralRules("ru-RU");

/** The count and the form of the words that goes with it: one, few, many. */
export function countedWords(count: number, [one, few, many]: readonly [string, string, string]): string {
  const form = RULES.select(count);
  return `${count} ${form === "one" ? one : form === "few" ? few : many}`;
}
