import { RELAY_CHOICES, type RelayChoice, type RelayChoiceId } from "../../core/catalogues";

/** The chosen relay; an id without an entry falls back to the first. */
export function relayChoice(id: string): RelayChoice {
  return RELAY_CHOICES.find((choice) => choice.id === id) ?? (RELAY_CHOICES[0] as RelayChoice);
}

export type { RelayChoiceId };
