// Find in the current dialog. Controlled: the shell holds the query and the
// current hit and computes the hits; the bar reports keys and clicks.
import type { JSX } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";
import { LineIcon, type LineIconName } from "../components/LineIcon";
import type { StepDirection } from "./chatSearch";
import { useKeyboardReturn } from "../components/keyboardPlace";
import { memo } from "../components/memo";

export interface ChatSearchBarProps {
  open: boolean;
  query: string;
  currentIndex: number;
  totalMatches: number;
  /** The agent holds older messages that are not in the window: the search did not reach them. */
  olderNotLoaded?: boolean;
  onQueryChange: (query: string) => void;
  onStep: (direction: StepDirection) => void;
  onClose: () => void;
}

export function searchCounterText(query: string, currentIndex: number, totalMatches: number): string {
  if (totalMatches > 0) return `${currentIndex + 1} / ${totalMatches}`;
  return query.trim() === "" ? "" : "0 / 0";
}

export const ONLY_LOADED_SEARCHED = "Поиск только по загруженным сообщениям";

export const ChatSearchBar = memo(function ChatSearchBar(props: ChatSearchBarProps): JSX.Element | null {
  if (!props.open) return null;
  return <OpenSearchBar {...props} />;
});

// Mounted on every opening, so the field takes the focus each time.
function OpenSearchBar({ query, currentIndex, totalMatches, olderNotLoaded, onQueryChange, onStep, onClose }: ChatSearchBarProps): JSX.Element {
  const field = useRef<HTMLInputElement>(null);
  const bar = useRef<HTMLDivElement>(null);
  // Closed, find gives the keyboard back to where the person was typing.
  useKeyboardReturn(bar);
  // Before the window is drawn again: letters typed right after the key that
  // opened find are for the field, not for the message field they would reach first.
  useLayoutEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);

  const onKeyDown = (event: KeyboardEvent): void => {
    if (event.isComposing) return;
    let act: (() => void) | null = null;
    if (event.key === "Enter") act = () => onStep(event.shiftKey ? "prev" : "next");
    else if (event.key === "ArrowDown") act = () => onStep("next");
    else if (event.key === "ArrowUp") act = () => onStep("prev");
    else if (event.key === "Escape") act = onClose;
    if (!act) return;
    event.preventDefault();
    act();
  };

  const noHits = totalMatches <= 0;
  return (
    <div ref={bar} class="zun-search-bar" role="search" aria-label="Поиск по диалогу">
      <input
        ref={field}
        type="text"
        placeholder="Найти в диалоге..."
        value={query}
        onInput={(event) => onQueryChange(event.currentTarget.value)}
        onKeyDown={onKeyDown}
      />
      <span class="zun-search-count" aria-live="polite">
        {searchCounterText(query, currentIndex, totalMatches)}
      </span>
      <NavButton label="Предыдущее совпадение" keyHint="Shift+Enter" icon="arrow_up" disabled={noHits} onClick={() => onStep("prev")} />
      <NavButton label="Следующее совпадение" keyHint="Enter" icon="arrow_down" disabled={noHits} onClick={() => onStep("next")} />
      <NavButton label="Закрыть поиск" keyHint="Esc" icon="close" disabled={false} onClick={onClose} />
      {olderNotLoaded === true && query.trim() !== "" && <p class="zun-search-scope">{ONLY_LOADED_SEARCHED}</p>}
    </div>
  );
}

interface NavButtonProps {
  label: string;
  keyHint: string;
  icon: LineIconName;
  disabled: boolean;
  onClick: () => void;
}

function NavButton({ label, keyHint, icon, disabled, onClick }: NavButtonProps): JSX.Element {
  return (
    <button type="button" class="zun-search-nav-btn" title={`${label} (${keyHint})`} aria-label={label} disabled={disabled} onClick={onClick}>
      <LineIcon name={icon} size={16} />
    </button>
  );
}
