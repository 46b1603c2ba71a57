// The sound check: devices, a live microphone meter, the talk mode and
// push-to-talk key, the engine's simulated loopback and echo-cancellation
// test, and beside it a check of the real microphone: a recording with its
// level shown live, played back on request, and a test sound's echo.
// It sits in the settings drawer and inside the call overlay.
import type { JSX } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import type { AudioDeviceInfo, AudioDevicesList } from "../../core";
import { isDesktopShell, safeInvoke } from "../hostBridge";
import { deviceLabel, EMPTY_DEVICE_LIST, loadAudioDevices, SYSTEM_DEFAULT_LABEL } from "./audioDevices";
import { formatDb, levelFromRms, type LiveVoiceMode, rmsToDb } from "./callDisplay";
import { LineIcon } from "../components/LineIcon";
import { type LoopbackOutcome, LoopbackResultCard, NO_MICROPHONE } from "./LoopbackResultCard";
import { runLoopbackTest } from "./loopbackTest";
import { checkMicrophone, type MicrophoneCheckOutcome, playRecording } from "./microphoneCheck";
import { MicrophoneCheckCard } from "./MicrophoneCheckCard";
import { ModeSwitch } from "./ModeSwitch";
import { hotkeyFromKeyPress, isModifierPress } from "./pttHotkey";
import { CALL_ICON_SIZE, PTT_HOTKEY_PRESETS } from "./voiceCallState";

export interface AudioCheckPanelProps {
  mode: LiveVoiceMode;
  pttHotkey: string;
  onModeChange: (mode: LiveVoiceMode) => void;
  onPttHotkeyChange: (key: string) => void;
  /** The running call's input level; nothing feeds it outside a call. */
  liveInputRms?: number;
  /** When given, the panel shows a close button. */
  onClose?: () => void;
  /** The devices the engine took, to be kept for the next start. */
  onDevicesChosen?: (inputId: string | null, outputId: string | null) => void;
}

const METER_TITLE = "Уровень микрофона в реальном времени";
/** The meter follows a recording this often: as fast as a person reads it. */
const CHECK_LEVEL_PERIOD_MS = 100;

type CheckStage = "synthetic" | "recording" | "echo";
const TESTING_LABEL: Readonly<Record<CheckStage, string>> = {
  synthetic: "Идёт тест петли и эхоподавления…",
  recording: "Идёт запись с микрофона: скажите что-нибудь…",
  echo: "Проверка эха: звучит тестовый сигнал…",
};
const SELECTION_REFUSED = Symbol("selection refused");

interface DeviceSelectProps {
  label: string;
  devices: AudioDeviceInfo[];
  selected: string | null | undefined;
  onSelect: (id: string | null) => void;
}

/** The device a list shows as chosen: with no choice made, the system default, else the first listed. */
function shownDeviceId(devices: AudioDeviceInfo[], selected: string | null | undefined): string | null {
  return selected ?? devices.find((device) => device.isDefault)?.id ?? devices[0]?.id ?? null;
}

function DeviceSelect({ label, devices, selected, onSelect }: DeviceSelectProps): JSX.Element {
  const shown = shownDeviceId(devices, selected) ?? "";
  return (
    <label class="zun-ac-field">
      <span class="zun-ac-label">{label}</span>
      <select class="zun-ac-select" value={shown} onChange={(event) => onSelect(event.currentTarget.value || null)}>
        {devices.length === 0 ? (
          <option value="">{SYSTEM_DEFAULT_LABEL}</option>
        ) : (
          devices.map((device) => (
            <option key={device.id} value={device.id}>
              {deviceLabel(device)}
            </option>
          ))
        )}
      </select>
    </label>
  );
}

interface MicrophoneMeterProps {
  rms: number;
  /** No microphone is listed: there is no level to show, not even silence. */
  missing: boolean;
}

function MicrophoneMeter({ rms, missing }: MicrophoneMeterProps): JSX.Element {
  const level = missing ? 0 : levelFromRms(rms);
  const percent = Math.round(level * 100);
  const heat = level > 0.85 ? " is-hot" : level > 0.55 ? " is-mid" : "";
  return (
    <div class="zun-ac-meter-box">
      <div class="zun-ac-meter-head">
        <span class="zun-ac-label">{METER_TITLE}</span>
        <span class="zun-ac-meter-db">{missing ? NO_MICROPHONE : formatDb(rmsToDb(rms))}</span>
      </div>
      <div class="zun-ac-meter-track">
        <div
          class={`zun-ac-meter-fill${heat}`}
          role="progressbar"
          aria-label={METER_TITLE}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={percent}
          aria-valuetext={missing ? NO_MICROPHONE : undefined}
          style={{ width: `${percent}%` }}
        />
      </div>
    </div>
  );
}

interface PttKeyRowProps {
  pttHotkey: string;
  onPttHotkeyChange: (key: string) => void;
}

function PttKeyRow({ pttHotkey, onPttHotkeyChange }: PttKeyRowProps): JSX.Element {
  const [capturing, setCapturing] = useState(false);
  const onChange = useRef(onPttHotkeyChange);
  onChange.current = onPttHotkeyChange;

  useEffect(() => {
    if (!capturing) return undefined;
    // On the window and in the capture phase, so the key reaches nothing else
    // (no shortcut fires, no button is pressed by it).
    let lonelyModifier: KeyboardEvent | null = null;
    const finish = (key: string | null): void => {
      setCapturing(false);
      if (key !== null) onChange.current(key);
    };
    const takeKey = (event: KeyboardEvent): void => {
      event.preventDefault();
      event.stopImmediatePropagation();
      if (isModifierPress(event) && event.key !== "Escape") {
        lonelyModifier = event;
        return;
      }
      finish(hotkeyFromKeyPress(event));
    };
    const takeRelease = (event: KeyboardEvent): void => {
      if (!lonelyModifier) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      if ((event.code || event.key) === (lonelyModifier.code || lonelyModifier.key)) finish(hotkeyFromKeyPress(lonelyModifier));
    };
    window.addEventListener("keydown", takeKey, true);
    window.addEventListener("keyup", takeRelease, true);
    return () => {
      window.removeEventListener("keydown", takeKey, true);
      window.removeEventListener("keyup", takeRelease, true);
    };
  }, [capturing]);

  const options = PTT_HOTKEY_PRESETS.includes(pttHotkey) ? PTT_HOTKEY_PRESETS : [pttHotkey, ...PTT_HOTKEY_PRESETS];
  return (
    <div class="zun-ac-ptt-row">
      <label class="zun-ac-field">
        <span class="zun-ac-label">Клавиша Push-to-Talk</span>
        <select
          class="zun-ac-select"
          value={pttHotkey}
          onChange={(event) => {
            const chosen = event.currentTarget.value;
            // The select shows the stored key until the owner stores the new one.
            event.currentTarget.value = pttHotkey;
            onPttHotkeyChange(chosen);
          }}
        >
          {options.map((key) => (
            <option key={key} value={key}>
              {key}
            </option>
          ))}
        </select>
      </label>
      <button
        type="button"
        class={`zun-ins-action-btn${capturing ? " is-active" : ""}`}
        aria-pressed={capturing}
        onClick={() => setCapturing((was) => !was)}
      >
        {capturing ? "Нажмите клавишу…" : "Назначить"}
      </button>
    </div>
  );
}

type Direction = "selectedInputId" | "selectedOutputId";

export function AudioCheckPanel({
  mode,
  pttHotkey,
  onModeChange,
  onPttHotkeyChange,
  liveInputRms = 0,
  onClose,
  onDevicesChosen,
}: AudioCheckPanelProps): JSX.Element {
  const onDevicesChosenRef = useRef(onDevicesChosen);
  onDevicesChosenRef.current = onDevicesChosen;
  const [devices, setDevices] = useState<AudioDevicesList>(EMPTY_DEVICE_LIST);
  // Until a list came, an empty one says nothing about the microphone.
  const [listed, setListed] = useState(false);
  const [refreshing, setRefreshing] = useState(false);
  const [testing, setTesting] = useState<CheckStage | null>(null);
  const [result, setResult] = useState<LoopbackOutcome | null>(null);
  const [heard, setHeard] = useState<MicrophoneCheckOutcome | null>(null);
  const [playing, setPlaying] = useState(false);
  // The recording's level while it is made; null outside a recording.
  const [checkLevel, setCheckLevel] = useState<number | null>(null);
  const current = useRef(devices);
  current.current = devices;
  const busy = useRef({ refreshing: false, testing: false, playing: false });
  const mounted = useRef(true);

  const refresh = async (): Promise<void> => {
    if (busy.current.refreshing) return;
    busy.current.refreshing = true;
    setRefreshing(true);
    const next = await loadAudioDevices(current.current);
    busy.current.refreshing = false;
    if (!mounted.current) return;
    if (next !== null) {
      setDevices(next);
      setListed(true);
    }
    setRefreshing(false);
  };

  // The check hears and plays through the devices the lists show, which is
  // what the person believes they are checking.
  const chosen = () => ({
    inputId: shownDeviceId(devices.inputs, current.current.selectedInputId),
    outputId: shownDeviceId(devices.outputs, current.current.selectedOutputId),
  });

  const hearMicrophone = async (): Promise<void> => {
    setTesting("recording");
    let latest = 0;
    let shownAt = 0;
    const outcome = await checkMicrophone(chosen(), {
      onLevel: (rms) => {
        latest = rms;
        const now = Date.now();
        if (now - shownAt < CHECK_LEVEL_PERIOD_MS || !mounted.current) return;
        shownAt = now;
        setCheckLevel(latest);
      },
      onEchoTest: () => {
        if (mounted.current) setTesting("echo");
      },
    });
    if (!mounted.current) return;
    setCheckLevel(null);
    setHeard(outcome);
  };

  const runTest = async (): Promise<void> => {
    if (busy.current.testing || busy.current.playing) return;
    busy.current.testing = true;
    setTesting("synthetic");
    setHeard(null);
    const outcome = await runLoopbackTest();
    if (mounted.current) {
      setResult(outcome);
      // The real microphone beside the simulation, where the engine can reach one.
      if (isDesktopShell() && current.current.inputs.length > 0) await hearMicrophone();
    }
    busy.current.testing = false;
    if (mounted.current) setTesting(null);
  };

  const playBack = async (recording: Int16Array): Promise<void> => {
    if (busy.current.testing || busy.current.playing) return;
    busy.current.playing = true;
    setPlaying(true);
    const failed = await playRecording(recording, chosen());
    busy.current.playing = false;
    if (!mounted.current) return;
    setPlaying(false);
    if (failed !== null) setHeard(failed);
  };

  useEffect(() => {
    mounted.current = true;
    void refresh();
    return () => {
      mounted.current = false;
    };
  }, []);

  const select = async (direction: Direction, id: string | null): Promise<void> => {
    const next = { ...current.current, [direction]: id };
    current.current = next;
    setDevices(next);
    if (!isDesktopShell()) return;
    const refused = await safeInvoke<unknown>(
      "audio_select_devices",
      { inputId: next.selectedInputId ?? null, outputId: next.selectedOutputId ?? null },
      SELECTION_REFUSED,
    );
    // The engine kept its devices: show what it really uses.
    if (refused === SELECTION_REFUSED) {
      if (mounted.current) await refresh();
      return;
    }
    onDevicesChosenRef.current?.(next.selectedInputId ?? null, next.selectedOutputId ?? null);
  };

  return (
    <section class="zun-ac-panel" aria-label="Диагностика звука AudioCheck">
      <div class="zun-ac-header">
        <div class="zun-ac-title-group">
          <h3>AudioCheck — Диагностика звука</h3>
        </div>
        <div class="zun-ac-header-actions">
          <button
            type="button"
            class="zun-ins-action-btn"
            title="Обновить список устройств"
            disabled={refreshing}
            onClick={() => void refresh()}
          >
            <LineIcon size={CALL_ICON_SIZE} name="refresh" className={refreshing ? "zun-spin" : undefined} />
            Обновить
          </button>
          {onClose && (
            <button type="button" class="zun-ins-icon-btn" title="Закрыть" aria-label="Закрыть" onClick={onClose}>
              <LineIcon size={CALL_ICON_SIZE} name="close" />
            </button>
          )}
        </div>
      </div>
      <div class="zun-ac-grid">
        <DeviceSelect
          label="Микрофон (ввод)"
          devices={devices.inputs}
          selected={devices.selectedInputId}
          onSelect={(id) => void select("selectedInputId", id)}
        />
        <DeviceSelect
          label="Вывод звука (динамики / наушники)"
          devices={devices.outputs}
          selected={devices.selectedOutputId}
          onSelect={(id) => void select("selectedOutputId", id)}
        />
      </div>
      <MicrophoneMeter rms={checkLevel ?? liveInputRms} missing={listed && devices.inputs.length === 0} />
      <div class="zun-ac-mode-row">
        <span class="zun-ac-label">Режим разговора</span>
        <ModeSwitch mode={mode} label="Режим голоса" onModeChange={onModeChange} />
      </div>
      <PttKeyRow pttHotkey={pttHotkey} onPttHotkeyChange={onPttHotkeyChange} />
      <div class="zun-ac-test-section">
        <button type="button" class="zun-ac-test-btn" disabled={testing !== null || playing} onClick={() => void runTest()}>
          <LineIcon size={CALL_ICON_SIZE} name={testing ? "refresh" : "loopback"} className={testing ? "zun-spin" : undefined} />
          {testing ? TESTING_LABEL[testing] : "Тест петли и эхоподавления"}
        </button>
        {heard !== null && (
          <MicrophoneCheckCard
            outcome={heard}
            playing={playing}
            onPlay={() => {
              if (!("error" in heard)) void playBack(heard.recording);
            }}
          />
        )}
        {result !== null && (
          <LoopbackResultCard result={result} inputCount={devices.inputs.length} outputCount={devices.outputs.length} />
        )}
      </div>
    </section>
  );
}
