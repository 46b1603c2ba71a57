// Send keys, the two recorded hotkeys, the live voice mode and the sound check.
import type { DesktopSettings, LiveVoiceMode } from "../desktopSettings";
import { AudioCheckPanel } from "../call/AudioCheckPanel";
import { ChoiceButtons } from "../components/ChoiceButtons";
import { LineIcon } from "../components/LineIcon";
import { hotkeyFromEvent } from "./hotkey";
import type { LauncherHotkeyView } from "./launcherHotkey";
import { usePttHotkeyRecorder } from "./pttHotkeyRecorder";
import type { SettingsChange } from "./settingsChange";

export type HotkeyField = "quickLauncherHotkey" | "pttHotkey";

export const QUICK_LAUNCHER_DEFAULT_HOTKEY = "Option+Space";
export const PTT_DEFAULT_HOTKEY = "Option+V";

type SendMode = "enter" | "mod-enter";

const SEND_MODES: readonly { id: SendMode; label: string }[] = [
  { id: "enter", label: "Enter — отправить" },
  { id: "mod-enter", label: "Cmd / Ctrl + Enter — отправить" },
];

const VOICE_MODES: readonly { id: LiveVoiceMode; label: string }[] = [
  { id: "hands-free", label: "Hands-Free" },
  { id: "push-to-talk", label: "Push-to-Talk" },
];

interface HotkeyRowProps {
  title: string;
  hint: string;
  stored: unknown;
  fallback: string;
  resetTooltip?: string;
  /** The key in force when the program grabs it, shown over the stored text. */
  registered?: string | null;
  note?: string | null;
  recording: boolean;
  onToggleRecording(): void;
  onRecorded(hotkey: string): void;
  onReset(): void;
}

function HotkeyRow(props: HotkeyRowProps) {
  const shown = props.recording
    ? "Нажмите сочетание..."
    : typeof props.registered === "string"
      ? props.registered
      : typeof props.stored === "string" && props.stored !== ""
        ? props.stored
        : props.fallback;
  return (
    <>
      <div class="zun-ps-card-row zun-hotkey">
        <div>
          <strong>{props.title}</strong>
          <p class="zun-ps-muted">{props.hint}</p>
        </div>
        <div
          role="button"
          tabIndex={0}
          aria-pressed={props.recording}
          class={props.recording ? "zun-hotkey-box is-recording" : "zun-hotkey-box"}
          onClick={props.onToggleRecording}
          onKeyDown={(event) => {
            if (!props.recording) {
              // Keyboard users start a recording as a click does.
              if (event.key === "Enter" || event.key === " ") {
                event.preventDefault();
                props.onToggleRecording();
              }
              return;
            }
            // Escape is the window's: it ends the recording there.
            if (event.key === "Escape") return;
            event.preventDefault();
            event.stopPropagation();
            const hotkey = hotkeyFromEvent(event);
            if (hotkey !== "") props.onRecorded(hotkey);
          }}
        >
          {shown}
        </div>
        <button type="button" class="zun-ps-btn" title={props.resetTooltip} onClick={props.onReset}>
          Сброс
        </button>
      </div>
      {props.note ? (
        <p class="zun-ps-muted zun-hotkey-note" role="alert">
          {props.note}
        </p>
      ) : null}
    </>
  );
}

export interface InputTabProps {
  settings: DesktopSettings;
  onUpdateSettings: SettingsChange;
  recording: HotkeyField | null;
  onRecordingChange(field: HotkeyField | null): void;
  /** The program's grab of the launcher key; absent where nothing is grabbed. */
  launcherHotkey?: LauncherHotkeyView | null;
}

export function InputTab({ settings, onUpdateSettings, recording, onRecordingChange, launcherHotkey }: InputTabProps) {
  const hotkeyRow = (field: HotkeyField) => ({
    stored: settings[field],
    recording: recording === field,
    onToggleRecording: () => onRecordingChange(recording === field ? null : field),
    onRecorded: (hotkey: string) => {
      onUpdateSettings({ [field]: hotkey });
      onRecordingChange(null);
    },
  });
  const pttWorking = typeof settings.pttHotkey === "string" && settings.pttHotkey !== "" ? settings.pttHotkey : PTT_DEFAULT_HOTKEY;
  const ptt = usePttHotkeyRecorder(pttWorking, (key) => onUpdateSettings({ pttHotkey: key }));
  return (
    <>
      <section class="zun-ps-card">
        <h3 class="zun-ps-section-title">Режим отправки сообщений</h3>
        <ChoiceButtons
          role="radio"
          label="Режим отправки"
          options={SEND_MODES}
          selected={settings.enterToSend ? "enter" : "mod-enter"}
          onSelect={(mode) => onUpdateSettings({ enterToSend: mode === "enter" })}
        />
        <p class="zun-ps-muted">
          {settings.enterToSend ? "Перенос строки: Shift + Enter" : "Перенос строки: Enter, отправка по Cmd/Ctrl + Enter"}
        </p>
      </section>
      <section class="zun-ps-card">
        <h3 class="zun-ps-section-title">Глобальные горячие клавиши</h3>
        <HotkeyRow
          title="Quick Launcher"
          hint="Мгновенный вызов окна быстрого запроса поверх окон"
          fallback={QUICK_LAUNCHER_DEFAULT_HOTKEY}
          resetTooltip="Сбросить на Option+Space / Alt+Space"
          onReset={() =>
            launcherHotkey
              ? launcherHotkey.record(QUICK_LAUNCHER_DEFAULT_HOTKEY)
              : onUpdateSettings({ quickLauncherHotkey: QUICK_LAUNCHER_DEFAULT_HOTKEY })
          }
          {...hotkeyRow("quickLauncherHotkey")}
          {...(launcherHotkey
            ? {
                registered: launcherHotkey.registered,
                note: launcherHotkey.note,
                onRecorded: (hotkey: string) => {
                  launcherHotkey.record(hotkey);
                  onRecordingChange(null);
                },
              }
            : {})}
        />
        <HotkeyRow
          title="Push-to-Talk (PTT)"
          hint="Удерживайте клавишу для передачи голоса в Live Voice"
          fallback={PTT_DEFAULT_HOTKEY}
          onReset={() => ptt.record(PTT_DEFAULT_HOTKEY)}
          {...hotkeyRow("pttHotkey")}
          note={ptt.note}
          onRecorded={(hotkey: string) => {
            ptt.record(hotkey);
            onRecordingChange(null);
          }}
        />
      </section>
      <section class="zun-ps-card">
        <h3 class="zun-ps-section-title">
          <LineIcon name="voice" size={18} /> Режим Live Voice
        </h3>
        <p class="zun-ps-muted">Свободные руки (VAD + AEC) или Push-to-Talk</p>
        <ChoiceButtons
          role="radio"
          label="Режим Live Voice"
          options={VOICE_MODES}
          selected={settings.liveVoiceMode}
          onSelect={(mode) => onUpdateSettings({ liveVoiceMode: mode })}
        />
      </section>
      <section class="zun-ps-card" data-slot="audio-check-panel">
        <h3 class="zun-ps-section-title">Проверка микрофона и аудио (AudioCheckPanel)</h3>
        <AudioCheckPanel
          mode={settings.liveVoiceMode}
          pttHotkey={settings.pttHotkey}
          onModeChange={(mode) => onUpdateSettings({ liveVoiceMode: mode })}
          onPttHotkeyChange={ptt.record}
          onDevicesChosen={(audioInputId, audioOutputId) => onUpdateSettings({ audioInputId, audioOutputId })}
        />
      </section>
    </>
  );
}
