// Small pieces the inspector's tabs share.
import type { ComponentChildren, JSX } from "preact";
import { drawnText } from "../chat/drawnText";
import { InspectorIcon, type InspectorIconName } from "./InspectorIcon";

export function ActionButton(props: {
  icon?: InspectorIconName;
  label: string;
  title?: string;
  active?: boolean;
  /** Working on the last click: shown turning, and taking no further clicks until done. */
  busy?: boolean;
  onClick: () => void;
}): JSX.Element {
  const classes = ["zun-ins-action-btn", props.active ? "is-active" : "", props.busy ? "is-loading" : ""].filter(Boolean).join(" ");
  return (
    <button
      type="button"
      class={classes}
      title={props.title}
      aria-pressed={props.active === undefined ? undefined : props.active}
      aria-busy={props.busy ? true : undefined}
      // Not disabled: a disabled button lets go of the keyboard, which must
      // stay on it while the work it started runs and after.
      aria-disabled={props.busy ? true : undefined}
      onClick={() => {
        if (!props.busy) props.onClick();
      }}
    >
      {props.icon && <InspectorIcon name={props.icon} />}
      {props.label}
    </button>
  );
}

/** "Копировать", and "Скопировано" with a check mark while the copy mark shows. */
export function CopyButton({ copied, onCopy }: { copied: boolean; onCopy: () => void }): JSX.Element {
  return <ActionButton icon={copied ? "check" : "copy"} label={copied ? "Скопировано" : "Копировать"} onClick={onCopy} />;
}

export function EmptyState(props: { icon: InspectorIconName; title: string; children: ComponentChildren }): JSX.Element {
  return (
    <div class="zun-ins-empty">
      <InspectorIcon name={props.icon} size={28} className="zun-ins-muted-icon" />
      <div class="zun-ins-empty-title">{props.title}</div>
      <p>{props.children}</p>
    </div>
  );
}

/** Says how many of a list's items are left out when it shows only the first `listed`. */
export function MoreInList({ listed, total }: { listed: number; total: number }): JSX.Element | null {
  if (total <= listed) return null;
  return <p class="zun-ins-list-more">{`Показаны первые ${listed} из ${total}`}</p>;
}

export function FilterPills<T extends string>(props: {
  label: string;
  options: readonly { id: T; label: string }[];
  value: T;
  onChange: (value: T) => void;
}): JSX.Element {
  return (
    <div class="zun-ins-pill-group" role="group" aria-label={props.label}>
      {props.options.map((option) => (
        <button
          key={option.id}
          type="button"
          class={option.id === props.value ? "zun-ins-filter-pill is-active" : "zun-ins-filter-pill"}
          aria-pressed={option.id === props.value}
          onClick={() => props.onChange(option.id)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}

export function ToolbarTitle({ badge, name }: { badge: string; name: string }): JSX.Element {
  return (
    <>
      <span class="zun-ins-lang-badge">{badge}</span>
      <span class="zun-ins-artifact-name" title={name}>
        {drawnText(name)}
      </span>
    </>
  );
}

/** A table of plain-text cells aligned per column ("left" where none is given), optionally numbering its rows. */
export function AlignedTable(props: {
  headers: readonly string[];
  rows: readonly (readonly string[])[];
  alignments: readonly ("left" | "center" | "right")[];
  numbered?: boolean;
  className?: string;
  /** Rows past the budget, as text in one last row. */
  rest?: string | undefined;
}): JSX.Element {
  const align = (column: number) => ({ textAlign: props.alignments[column] ?? "left" });
  return (
    <table class={props.className}>
      <thead>
        <tr>
          {props.numbered && <th class="zun-ins-wide-th-idx">#</th>}
          {props.headers.map((header, column) => (
            <th key={column} style={align(column)}>
              {drawnText(header)}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {props.rows.map((row, index) => (
          <tr key={index}>
            {props.numbered && <td class="zun-ins-wide-td-idx">{index + 1}</td>}
            {row.map((cell, column) => (
              <td key={column} style={align(column)}>
                {drawnText(cell)}
              </td>
            ))}
          </tr>
        ))}
        {props.rest !== undefined && (
          <tr>
            <td colSpan={props.headers.length + (props.numbered ? 1 : 0)} style={{ whiteSpace: "pre" }}>
              {props.rest}
            </td>
          </tr>
        )}
      </tbody>
    </table>
  );
}
