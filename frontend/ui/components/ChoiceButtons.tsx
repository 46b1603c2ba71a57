// A row of buttons of which exactly one is chosen: a dialog's tab strip or a
// segmented group of mutually exclusive modes.
import { onTabListKey, tabStopOf } from "./tabListKeys";

export interface ChoiceButtonsProps<T extends string> {
  /** "tab" for a tab strip, "radio" for a group of modes. */
  role: "tab" | "radio";
  label: string;
  options: readonly { id: T; label: string }[];
  selected: T;
  onSelect(id: T): void;
}

const CLASSES = {
  tab: { group: "zun-ps-tabs", item: "zun-ps-tab" },
  radio: { group: "zun-ps-segmented", item: "zun-ps-seg-btn" },
} as const;

export function ChoiceButtons<T extends string>(props: ChoiceButtonsProps<T>) {
  const chosen = (id: T) => id === props.selected;
  const classes = CLASSES[props.role];
  return (
    <div
      class={classes.group}
      role={props.role === "tab" ? "tablist" : "radiogroup"}
      aria-label={props.label}
      onKeyDown={
        props.role === "tab"
          ? (event) =>
              onTabListKey(
                event,
                props.options.findIndex((option) => chosen(option.id)),
                props.options.length,
                (index) => props.onSelect(props.options[index]!.id),
              )
          : undefined
      }
    >
      {props.options.map((option) => (
        <button
          type="button"
          role={props.role}
          key={option.id}
          tabIndex={props.role === "tab" ? tabStopOf(chosen(option.id)) : undefined}
          aria-selected={props.role === "tab" ? chosen(option.id) : undefined}
          aria-checked={props.role === "radio" ? chosen(option.id) : undefined}
          class={chosen(option.id) ? `${classes.item} is-active` : classes.item}
          onClick={() => props.onSelect(option.id)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}
