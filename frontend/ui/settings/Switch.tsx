// An on/off switch; its accessible name says what it turns on.
export interface SwitchProps {
  on: boolean;
  label: string;
  onToggle(): void;
}

export function Switch({ on, label, onToggle }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      class={on ? "zun-switch is-on" : "zun-switch"}
      onClick={onToggle}
    />
  );
}
