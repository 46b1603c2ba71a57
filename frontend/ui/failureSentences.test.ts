import { describe, expect, it } from "vitest";
import { explainPairingFailure, PAIRING_FAILURE_SENTENCES } from "./failureSentences";

describe("explainPairingFailure", () => {
  it.each(Object.keys(PAIRING_FAILURE_SENTENCES))("%s reads as a Russian sentence with the code kept", (code) => {
    const shown = explainPairingFailure(` ${code} `);
    expect(shown.code).toBe(code);
    expect(shown.sentence).toMatch(/^[А-ЯЁ][^a-z_]*[.]$/u);
  });

  it.each([
    ["an agent's own refusal", "server_error:ticket_revoked", { sentence: "Агент отказал в подключении.", code: "server_error:ticket_revoked" }],
    ["a sentence of ours", "Билет должен содержать 8 допустимых символов", { sentence: "Билет должен содержать 8 допустимых символов", code: null }],
    ["an English text nobody translated", "zunctl ticket failed", { sentence: "Не удалось подключить агента.", code: "zunctl ticket failed" }],
    ["nothing at all", "", { sentence: "Не удалось подключить агента.", code: null }],
  ])("%s", (_name, message, shown) => {
    expect(explainPairingFailure(message)).toEqual(shown);
  });
});
