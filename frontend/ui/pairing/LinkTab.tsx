// Pairing by a pasted zun:// link or the JSON ticket the host's control script prints.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { parseDesktopPairingInput, type PairingTarget } from "../../core";
import { RELAY_CHOICES } from "../../core/catalogues";
import { useConfirmDelay, useKeysHeldSinceBefore } from "./confirmDelay";
import { failureText } from "./failureText";
import type { KnownAgent } from "./knownAgent";
import { Icon, Spinner } from "./icons";
import { Alert, FailureAlert, MONOSPACE } from "./widgets";

type Preview = { target: PairingTarget } | { error: string } | null;

const PLACEHOLDER = `zun://connect?server=${RELAY_CHOICES[0]?.url ?? ""}&ticket=ABCD2345&room=pair-ABCD2345`;
// Said as a person says it: the program's own part that reads links, on this computer.
const CHECKED_BY = "ядро приложения на этом компьютере";

function previewOf(text: string): Preview {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  try {
    return { target: parseDesktopPairingInput(trimmed) };
  } catch (failure) {
    return { error: failureText(failure, "Не удалось разобрать ссылку или билет") };
  }
}

async function readClipboard(): Promise<{ text: string } | { error: string }> {
  const clipboard = typeof navigator === "undefined" ? undefined : navigator.clipboard;
  if (typeof clipboard?.readText !== "function") {
    return { error: "Буфер обмена недоступен в этом окружении — вставьте текст через Cmd/Ctrl+V." };
  }
  let text: string;
  try {
    text = await clipboard.readText();
  } catch {
    return { error: "Нет доступа к буферу обмена — вставьте текст вручную через Cmd/Ctrl+V." };
  }
  const trimmed = (text ?? "").trim();
  return trimmed === "" ? { error: "Буфер обмена пуст." } : { text: trimmed };
}

/** What the dialog knows of the agents paired already, to offer one back instead of a copy. */
export interface PairedAgents {
  find(target: PairingTarget): KnownAgent | null;
  reconnect(agentId: string): void;
}

/** Kept by the dialog: the first link is read once, and the text survives a visit to another tab. */
export function useLinkInput(initialLink: string, onPairedTarget: (target: PairingTarget) => Promise<unknown>, paired?: PairedAgents) {
  const [text, setText] = useState(initialLink);
  // A link handed over from outside is confirmed only after a moment in view:
  // the person may have been typing elsewhere when it came.
  const [fromLink] = useState(initialLink.trim() !== "");
  const armed = useConfirmDelay(fromLink);
  const heldSinceBefore = useKeysHeldSinceBefore(armed);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const preview = useMemo(() => previewOf(text), [text]);
  const target = preview && "target" in preview ? preview.target : null;
  const known = useMemo(() => (target && paired ? paired.find(target) : null), [target, paired]);

  const change = (next: string) => {
    setText(next);
    setError(null);
  };

  const paste = async () => {
    const read = await readClipboard();
    if ("text" in read) change(read.text);
    else setError(read.error);
  };

  // With the agent already there, confirming reconnects it; a copy is added only when asked for.
  const pair = async (event: Event, asNewDevice: boolean) => {
    event.preventDefault();
    if (busy || !armed) return;
    try {
      const parsed = parseDesktopPairingInput(text);
      const already = asNewDevice ? null : (paired?.find(parsed) ?? null);
      if (already) {
        paired!.reconnect(already.id);
        return;
      }
      setBusy(true);
      await onPairedTarget(parsed);
    } catch (failure) {
      setError(failureText(failure, "Некорректная ссылка или JSON билета"));
    } finally {
      setBusy(false);
    }
  };

  const submit = (event: Event) => pair(event, false);
  const addAsNewDevice = (event: Event) => pair(event, true);
  const shownError = error ?? (preview && "error" in preview ? preview.error : null);
  return { text, change, paste, submit, addAsNewDevice, busy, target, known, shownError, fromLink, armed, heldSinceBefore };
}

export type LinkInput = ReturnType<typeof useLinkInput>;

export function LinkTab({ input }: { input: LinkInput }) {
  const { text, busy, target, known, shownError, armed } = input;
  // The web engine keeps a field it took out of the page, with all it laid out
  // for the text, long after; a link can be 100 KB, and each link brings a new
  // dialog. The text lives on in the dialog's state, so the field may let it go.
  const field = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    const area = field.current;
    return () => {
      if (area) area.value = "";
    };
  }, []);
  // Enter held down since before the dialog came confirms nothing.
  const refuseHeldKey = (event: KeyboardEvent) => {
    if (input.heldSinceBefore(event)) event.preventDefault();
  };
  // A link is one line: Enter in its field connects, as in any one-line
  // field; Shift+Enter still breaks a JSON ticket typed by hand.
  const connectByEnter = (event: KeyboardEvent) => {
    if (event.key !== "Enter" || event.shiftKey || event.isComposing) return;
    event.preventDefault();
    if (!input.heldSinceBefore(event)) void input.submit(event);
  };
  return (
    <form onSubmit={input.submit}>
      <h3 class="zun-ps-section-title">Ссылка zun:// или билет из буфера</h3>
      <p class="zun-ps-muted">
        Поддерживаются <code>zun://connect?...</code>, <code>zun://pair?...</code> и JSON-вывод команды{" "}
        <code>zunctl.py ticket</code>.
      </p>
      <button type="button" class="zun-ps-btn" onClick={() => void input.paste()}>
        <Icon name="link" />
        Вставить из буфера обмена
      </button>
      <div class="zun-ps-field">
        <label for="zun-link-textarea">Ссылка или JSON билета</label>
        <textarea
          ref={field}
          id="zun-link-textarea"
          class="zun-ps-textarea"
          style={MONOSPACE}
          spellcheck={false}
          placeholder={PLACEHOLDER}
          value={text}
          onInput={(event) => input.change(event.currentTarget.value)}
          onKeyDown={connectByEnter}
        />
      </div>
      {target && (
        <Alert kind="ok">
          Билет <strong>{target.ticket}</strong> · сервер <code>{target.directUrl || target.server}</code>
          {target.agentName ? ` · агент «${target.agentName}»` : ""}
        </Alert>
      )}
      {known && (
        <Alert kind="info">
          <strong>Этот агент уже подключён</strong>
          {` — «${known.name}». Переподключите его или добавьте ещё одно устройство, если нужна вторая копия.`}
        </Alert>
      )}
      {shownError && <FailureAlert text={shownError} />}
      <div class="zun-ps-form-footer">
        <span class="zun-ps-muted">Параметры проверяются локально через {CHECKED_BY}</span>
        <div class="zun-ps-form-actions">
          {known && (
            <button type="button" class="zun-ps-btn" disabled={busy || !armed} onClick={(event) => void input.addAsNewDevice(event)}>
              Добавить ещё одно устройство
            </button>
          )}
          <button type="submit" class="zun-ps-btn" disabled={busy || !target || !armed} onKeyDown={refuseHeldKey}>
            {busy && <Spinner />}
            {known ? "Переподключить" : "Подключить"}
          </button>
        </div>
      </div>
    </form>
  );
}
