// Theme, interface font and icon style: one card per choice, the stored one
// marked active.
import type { ComponentChildren } from "preact";
import { ICON_PREVIEW_NAMES, ICON_STYLES, THEMES, UI_FONTS } from "../../core/catalogues";
import type { DesktopSettings } from "../desktopSettings";
import { LineIcon } from "../components/LineIcon";
import { ThemedIcon } from "../components/ThemedIcon";
import type { SettingsChange } from "./settingsChange";

function ChoiceCard({ active, onChoose, children }: { active: boolean; onChoose(): void; children: ComponentChildren }) {
  return (
    <button type="button" class={active ? "zun-choice-card is-active" : "zun-choice-card"} aria-pressed={active} onClick={onChoose}>
      {children}
    </button>
  );
}

function CheckMark({ shown }: { shown: boolean }) {
  return shown ? (
    <span class="zun-choice-check" aria-hidden="true">
      <LineIcon name="check" size={14} />
    </span>
  ) : null;
}

export function AppearanceTab({ settings, onUpdateSettings }: { settings: DesktopSettings; onUpdateSettings: SettingsChange }) {
  return (
    <>
      <section class="zun-ps-card">
        <h3 class="zun-ps-section-title">Тема оформления</h3>
        <div class="zun-theme-grid">
          {THEMES.map((theme) => (
            <ChoiceCard
              key={theme.id}
              active={settings.theme === theme.id}
              onChoose={() => onUpdateSettings({ theme: theme.id })}
            >
              <span class="zun-swatch-row" aria-hidden="true">
                {theme.swatches.map((colour) => (
                  <span key={colour} class="zun-swatch" style={{ background: colour }} />
                ))}
              </span>
              <strong>{theme.label}</strong>
              <span class="zun-ps-muted">{theme.description}</span>
            </ChoiceCard>
          ))}
        </div>
      </section>
      <section class="zun-ps-card">
        <h3 class="zun-ps-section-title">Шрифт интерфейса</h3>
        <div class="zun-theme-grid">
          {UI_FONTS.map((font) => (
            <ChoiceCard
              key={font.id}
              active={settings.font === font.id}
              onChoose={() => onUpdateSettings({ font: font.id })}
            >
              <strong style={{ fontFamily: font.cssFamily }}>
                {font.label}
                <CheckMark shown={settings.font === font.id} />
              </strong>
              <span class="zun-ps-muted" style={{ fontFamily: font.cssFamily }}>
                {font.sample}
              </span>
            </ChoiceCard>
          ))}
        </div>
      </section>
      <section class="zun-ps-card">
        <h3 class="zun-ps-section-title">Стиль 3D-иконок</h3>
        <div class="zun-icon-style-grid">
          {ICON_STYLES.map((style) => (
            <ChoiceCard
              key={style.id}
              active={settings.iconStyle === style.id}
              onChoose={() => onUpdateSettings({ iconStyle: style.id })}
            >
              <strong>
                {style.label}
                <CheckMark shown={settings.iconStyle === style.id} />
              </strong>
              {/* A sample of the style's pictures: the card is named by the style, not by each picture. */}
              <span class="zun-icon-preview-strip" aria-hidden="true">
                {ICON_PREVIEW_NAMES.map((name) => (
                  <ThemedIcon
                    key={name}
                    iconStyle={style.id}
                    name={name}
                    alt=""
                    size={28}
                    lazy
                    fallback={<LineIcon name={name} />}
                  />
                ))}
              </span>
              <span class="zun-ps-muted">{style.description}</span>
            </ChoiceCard>
          ))}
        </div>
      </section>
    </>
  );
}
