// A fenced block of an agent's reply, with copy and open-in-inspector.

import type { JSX } from "preact";
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { LineIcon } from "../components/LineIcon";
import { codeBlockName, sidewaysScroll } from "../components/sidewaysScroll";
import { copyToClipboard } from "../hostBridge";
import { drawnText } from "./drawnText";

export const CODE_COPIED_MS = 1_600;

export interface CodeCardProps {
  code: string;
  /** The fence's language, for the block's name. */
  language?: string;
  onInspect?: () => void;
}

export function CodeCard({ code, language, onInspect }: CodeCardProps): JSX.Element {
  const [copied, setCopied] = useState(false);
  const drawn = useMemo(() => drawnText(code), [code]);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const copy = async () => {
    if (!(await copyToClipboard(code))) return;
    clearTimeout(timer.current);
    setCopied(true);
    timer.current = setTimeout(() => setCopied(false), CODE_COPIED_MS);
  };

  return (
    <div class="zun-code-card">
      <div class="zun-code-toolbar">
        <button type="button" class="zun-mini-btn" title="Скопировать чистый код" onClick={() => void copy()}>
          <LineIcon name={copied ? "check" : "copy"} size={14} />
          {copied ? "Скопировано" : "Копировать"}
        </button>
        {onInspect && (
          <button type="button" class="zun-mini-btn" title="Открыть код в Инспекторе" onClick={onInspect}>
            <LineIcon name="inspect" size={14} />
            В инспектор
          </button>
        )}
      </div>
      <pre class="zun-code-pre" {...sidewaysScroll(codeBlockName(language, code))}>
        <code>{drawn}</code>
      </pre>
    </div>
  );
}
