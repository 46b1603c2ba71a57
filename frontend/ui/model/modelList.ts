// The model list of the picker: which rows show in which order, the
// favourites' limit, keyboard stepping and the context-window label.
import { MAX_FAVORITE_MODELS, REASONING_LEVELS, type ReasoningLevel } from "../../core/catalogues";

export interface ModelOption {
  id: string;
  label: string;
  /** The provider's slug; empty when the agent did not say. */
  provider: string;
  /** In tokens. */
  contextWindow?: number;
  supportsReasoning?: boolean;
}

export interface FavoriteToggle {
  nextFavorites: string[];
  added: boolean;
  removed: boolean;
  limitReached: boolean;
}

const russianOrder = new Intl.Collator("ru");

/** Rows matching the query, favourites first in their own order, the rest by label. */
export function sortModelsForPicker(
  models: readonly ModelOption[],
  favoriteIds: readonly string[],
  query: string,
): ModelOption[] {
  const needle = query.trim().toLowerCase();
  const matching = needle
    ? models.filter((model) =>
        [model.label, model.id, model.provider].some((field) => field.toLowerCase().includes(needle)),
      )
    : [...models];
  const rank = new Map<string, number>();
  favoriteIds.forEach((id, index) => {
    if (!rank.has(id)) rank.set(id, index);
  });
  return matching.sort((a, b) => {
    const rankA = rank.get(a.id);
    const rankB = rank.get(b.id);
    if (rankA !== undefined || rankB !== undefined) {
      if (rankA === undefined) return 1;
      if (rankB === undefined) return -1;
      return rankA - rankB;
    }
    return russianOrder.compare(a.label, b.label);
  });
}

export function toggleFavorite(favoriteIds: readonly string[], id: string, limit = MAX_FAVORITE_MODELS): FavoriteToggle {
  const unique = [...new Set(favoriteIds)];
  if (unique.includes(id)) {
    return { nextFavorites: unique.filter((favorite) => favorite !== id), added: false, removed: true, limitReached: false };
  }
  if (unique.length >= limit) return { nextFavorites: unique, added: false, removed: false, limitReached: true };
  return { nextFavorites: [...unique, id], added: true, removed: false, limitReached: false };
}

/** The next highlighted row: -1 for an empty list, wrapping at both ends. */
export function stepListIndex(index: number, count: number, direction: 1 | -1): number {
  if (count <= 0) return -1;
  if (!Number.isInteger(index) || index < 0 || index >= count) return 0;
  return (index + direction + count) % count;
}

export function formatContextWindow(tokens: number | undefined): string | undefined {
  if (tokens === undefined || !Number.isFinite(tokens) || tokens <= 0) return undefined;
  if (tokens >= 1_000_000) {
    const millions = tokens / 1_000_000;
    return `${Number.isInteger(millions) ? millions : millions.toFixed(1)}M`;
  }
  return `${Math.round(tokens / 1000)}K`;
}

/** The agent may report any text; an unknown level shows as off. */
export function reasoningLevelOf(value: unknown): ReasoningLevel {
  return REASONING_LEVELS.find((level) => level === value) ?? "off";
}
