// The "tasks" tab: the agent's subagents, processes and cron jobs.
import type { JSX } from "preact";
import { drawnText } from "../chat/drawnText";
import { MESSAGE_ELEMENT_BUDGET } from "../chat/messageBudget";
import { cutText, DisplayName } from "../components/DisplayName";
import type { BackgroundTask } from "../snapshot";
import { filterTasks, formatInspectorDate, formatUptime } from "./format";
import { InspectorIcon } from "./InspectorIcon";
import { EmptyState, FilterPills, MoreInList } from "./InspectorWidgets";
import { TASK_FILTERS, TASK_KIND_LABELS, TASK_STATUS_LABELS, type TaskFilter } from "./panelModel";

export interface TasksPaneProps {
  tasks: readonly BackgroundTask[];
  loading: boolean;
  filter: TaskFilter;
  onFilter: (filter: TaskFilter) => void;
  onRefresh?: () => void;
}

// The most elements one card makes: the card, its icon, name, status pill
// and the facts under it.
const TASK_CARD_ELEMENTS = 16;
/** Task cards the list shows at once: as many as one message may build. */
export const LISTED_TASKS = Math.floor(MESSAGE_ELEMENT_BUDGET / TASK_CARD_ELEMENTS);
/** What a card shows of a task's summary; more than a card has room for. */
export const TASK_SUMMARY_CHARS = 1_000;

function TaskCard({ task }: { task: BackgroundTask }) {
  return (
    <div class="zun-ins-card">
      <div class="zun-ins-task-header">
        <span class={`zun-ins-task-icon is-${task.kind}`}>
          <InspectorIcon name={task.kind} />
        </span>
        <DisplayName class="zun-ins-card-title" text={task.name} withTitle />
        <span class={`zun-ins-status-pill is-${task.status}`}>
          <span class="zun-ins-status-dot" />
          {TASK_STATUS_LABELS[task.status]}
        </span>
      </div>
      <div class="zun-ins-card-meta">
        <span class="zun-ins-kind-tag">{TASK_KIND_LABELS[task.kind]}</span>
        {typeof task.pid === "number" && <span>PID {task.pid}</span>}
        {typeof task.uptimeSec === "number" && <span>Аптайм {formatUptime(task.uptimeSec)}</span>}
        {task.schedule && <code class="zun-ins-cron-expr">{drawnText(cutText(task.schedule, TASK_SUMMARY_CHARS))}</code>}
        {typeof task.lastRunAt === "number" && <span>Последний запуск: {formatInspectorDate(task.lastRunAt)}</span>}
      </div>
      {task.summary && <p class="zun-ins-task-summary">{drawnText(cutText(task.summary, TASK_SUMMARY_CHARS))}</p>}
    </div>
  );
}

export function TasksPane(props: TasksPaneProps): JSX.Element {
  const shown = filterTasks(props.tasks, props.filter);
  return (
    <div class="zun-ins-pane">
      <div class="zun-ins-filter-bar">
        <FilterPills label="Фильтр статусов задач" options={TASK_FILTERS} value={props.filter} onChange={props.onFilter} />
        <button
          type="button"
          class={props.loading ? "zun-ins-action-btn is-loading" : "zun-ins-action-btn"}
          title="Обновить список процессов и cron"
          disabled={props.loading}
          onClick={() => props.onRefresh?.()}
        >
          <InspectorIcon name="refresh" className={props.loading ? "zun-spin" : undefined} />
          Обновить
        </button>
      </div>
      {shown.length === 0 ? (
        <EmptyState icon="process" title="Нет фоновых задач">
          Здесь отображаются запущенные субагенты, системные процессы (PID и аптайм) и расписания Cron.
        </EmptyState>
      ) : (
        <div class="zun-ins-list">
          {shown.slice(0, LISTED_TASKS).map((task) => (
            <TaskCard key={task.id} task={task} />
          ))}
          <MoreInList listed={LISTED_TASKS} total={shown.length} />
        </div>
      )}
    </div>
  );
}
