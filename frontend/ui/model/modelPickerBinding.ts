// What the main window gives the model picker for the active agent: the list
// and current values derived from what the agent last reported, and choices
// sent straight through the agent's connection, not awaited. Without a
// connection a choice does nothing; the picker only opens while online.
import type { PoolFrame } from "../../core/agentPool";
import { MAX_FAVORITE_MODELS, type ReasoningLevel } from "../../core/catalogues";
import type { ModelPicker as PickerFrame } from "../snapshot";
import type { ModelPickerProps } from "./ModelPicker";
import { reasoningLevelOf, type ModelOption } from "./modelList";

export interface FavoriteModel {
  id: string;
  provider: string;
}

/** The part of an agent's connection the picker sends through. */
export interface ModelPickerSocket {
  sendMessage(text: string): unknown;
  sendPick(id: string, value: string | null, provider?: string | null): void;
  setFavorites(models: FavoriteModel[]): void;
}

/** What the binding reads from the desktop controller. */
export interface ModelPickerSource {
  /** The agent's connection; throws unless it is connected. */
  socket(agentId: string): unknown;
  modelPicker(agentId: string): PickerFrame | undefined;
  /** The model the agent last confirmed or reported. */
  currentModel(agentId: string): { model?: string };
  readonly pool: {
    getSlot(agentId: string): { state: { welcome: PoolFrame | null; liveState: PoolFrame | null } } | undefined;
  };
}

export type ModelPickerBinding = Omit<ModelPickerProps, "open" | "onClose">;

function favoritesIn(frame: PoolFrame | null | undefined): FavoriteModel[] | undefined {
  const listed = frame?.favorites;
  if (!Array.isArray(listed)) return undefined;
  return listed.flatMap((entry: unknown): FavoriteModel[] => {
    if (typeof entry !== "object" || entry === null) return [];
    const { id, provider } = entry as Record<string, unknown>;
    if (typeof id !== "string" || id === "") return [];
    return [{ id, provider: typeof provider === "string" ? provider : "" }];
  });
}

/** The favourites of the last session state, else of the welcome. */
export function agentFavorites(liveState: PoolFrame | null, welcome: PoolFrame | null): FavoriteModel[] {
  return favoritesIn(liveState) ?? favoritesIn(welcome) ?? [];
}

/** Every model of the agent's picker, else its favourites under their ids. */
export function pickerModelOptions(picker: PickerFrame | undefined, favorites: readonly FavoriteModel[]): ModelOption[] {
  if (!picker) return favorites.map(({ id, provider }) => ({ id, label: id, provider }));
  return picker.providers.flatMap(({ slug, models }) =>
    models.map((model): ModelOption => {
      const option: ModelOption = { id: model.id, label: model.label, provider: slug };
      if (model.contextWindow !== undefined) option.contextWindow = model.contextWindow;
      if (model.supportsReasoning) option.supportsReasoning = true;
      return option;
    }),
  );
}

/** The listed models among the new favourites, in list order, within the limit. */
export function favoritesToSend(models: readonly ModelOption[], favoriteIds: readonly string[]): FavoriteModel[] {
  const wanted = new Set(favoriteIds);
  return models
    .filter((model) => wanted.has(model.id))
    .slice(0, MAX_FAVORITE_MODELS)
    .map(({ id, provider }) => ({ id, provider }));
}

function connectedSocket(source: ModelPickerSource, agentId: string): ModelPickerSocket | null {
  try {
    return source.socket(agentId) as ModelPickerSocket;
  } catch {
    return null;
  }
}

// Choices report nothing: a connection lost meanwhile simply drops them, and
// the agent's next report shows what actually holds.
function sendThrough(source: ModelPickerSource, agentId: string, send: (socket: ModelPickerSocket) => void): boolean {
  const socket = connectedSocket(source, agentId);
  if (!socket) return false;
  try {
    send(socket);
  } catch {
    // Not reported, by design.
  }
  return true;
}

/**
 * Asks the agent for its model list before the picker opens. False when the
 * agent is offline: the caller then offers pairing instead.
 */
export function requestModelPicker(source: ModelPickerSource, agentId: string): boolean {
  return sendThrough(source, agentId, (socket) => socket.sendMessage("/model"));
}

export function bindModelPicker(source: ModelPickerSource, agentId: string): ModelPickerBinding {
  const state = source.pool.getSlot(agentId)?.state;
  const liveState = state?.liveState ?? null;
  const favorites = agentFavorites(liveState, state?.welcome ?? null);
  const picker = source.modelPicker(agentId);
  const models = pickerModelOptions(picker, favorites);
  return {
    models,
    // Until the agent's list arrives the picker says it is coming, not that nothing matched.
    loading: picker === undefined,
    onAskAgain: () => void requestModelPicker(source, agentId),
    selectedModelId: source.currentModel(agentId).model ?? "",
    favoriteModelIds: favorites.map((favorite) => favorite.id),
    reasoningEffort: reasoningLevelOf(liveState?.reasoning),
    onSelectModel: (model: ModelOption) => {
      sendThrough(source, agentId, (socket) => {
        if (picker) socket.sendPick(picker.id, model.id, model.provider || undefined);
        else socket.sendMessage(`/model ${model.id}`);
      });
    },
    onChangeFavorites: (ids: string[]) => {
      sendThrough(source, agentId, (socket) => socket.setFavorites(favoritesToSend(models, ids)));
    },
    onChangeReasoningEffort: (level: ReasoningLevel) => {
      sendThrough(source, agentId, (socket) => socket.sendMessage(`/reasoning ${level}`));
    },
  };
}
