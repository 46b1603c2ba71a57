// The cards through which an agent asks the user to decide: an approval of
// an action and a question with numbered answers.

import type { JSX } from "preact";
import { LineIcon, type LineIconName } from "../components/LineIcon";
import type { ApprovalDecision } from "../desktopController";
import type { ApprovalStatus, ApprovalView, ClarifyView } from "../snapshot";

export const MAX_CLARIFY_CHOICES = 4;

const STATUS_ICON: Readonly<Record<ApprovalStatus, LineIconName>> = {
  pending: "clock",
  denied: "close",
  allowed_once: "check",
  allowed_always: "check",
  answered: "check",
};

// "answered" has no line: the agent confirmed a choice without saying which,
// and calling it a refusal could be false.
const STATUS_LINE: Readonly<Partial<Record<ApprovalStatus, string>>> = {
  allowed_once: "✓ Разрешено на один запуск",
  allowed_always: "✓ Разрешено всегда",
  denied: "✕ Отклонено пользователем",
};

export interface ApprovalCardProps {
  approval: ApprovalView;
  onApproveDecision: (approvalId: string, decision: ApprovalDecision) => void;
}

export function ApprovalCard({ approval, onApproveDecision }: ApprovalCardProps): JSX.Element {
  const decide = (decision: ApprovalDecision) => () => onApproveDecision(approval.id, decision);
  const statusLine = STATUS_LINE[approval.status] ?? (approval.status === "pending" ? undefined : STATUS_LINE.denied);
  return (
    <div class="zun-approval-card" data-approval-id={approval.id}>
      <div class="zun-approval-head">
        <LineIcon name={STATUS_ICON[approval.status] ?? "close"} size={16} />
        <span class="zun-approval-title">{approval.title}</span>
        <span class="zun-approval-meta">{approval.kind === "chappr" ? "Внешний канал" : "Подтверждение"}</span>
      </div>
      {approval.channel && <div class="zun-approval-meta">{`Канал: ${approval.channel}`}</div>}
      {approval.recipient && <div class="zun-approval-meta">{`Получатель: ${approval.recipient}`}</div>}
      {approval.command && <pre class="zun-approval-code">{approval.command}</pre>}
      {approval.preview && <div class="zun-approval-meta">{approval.preview}</div>}
      {approval.status === "pending" ? (
        <div class="zun-approval-actions">
          <button type="button" class="zun-btn-approve" onClick={decide("allowed_once")}>
            Разрешить 1 раз <kbd class="zun-kbd">Alt+Y</kbd>
          </button>
          <button type="button" class="zun-btn-always" onClick={decide("allowed_always")}>
            Всегда
          </button>
          <button type="button" class="zun-btn-deny" onClick={decide("denied")}>
            Отклонить <kbd class="zun-kbd">Alt+N</kbd>
          </button>
        </div>
      ) : (
        approval.status !== "answered" && <div class="zun-approval-meta">{statusLine}</div>
      )}
    </div>
  );
}

export interface ClarifyCardProps {
  clarify: ClarifyView;
  onClarifySelect: (clarifyId: string, choice: string) => void;
}

export function ClarifyCard({ clarify, onClarifySelect }: ClarifyCardProps): JSX.Element {
  const answered = clarify.status === "answered";
  return (
    <div class="zun-clarify-card" data-clarify-id={clarify.id}>
      <div class="zun-clarify-question">{clarify.question}</div>
      <div class="zun-clarify-choices">
        {clarify.choices.slice(0, MAX_CLARIFY_CHOICES).map((choice, index) => (
          <button
            key={index}
            type="button"
            class={choice === clarify.selected ? "zun-clarify-option is-selected" : "zun-clarify-option"}
            disabled={answered}
            onClick={() => onClarifySelect(clarify.id, choice)}
          >
            <span class="zun-clarify-num">{index + 1}</span>
            {choice}
          </button>
        ))}
      </div>
    </div>
  );
}
