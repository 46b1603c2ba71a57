// The "files" tab: the files exchanged in the session, with a class filter and
// a search over name, media type and digest.
import type { JSX } from "preact";
import { MESSAGE_ELEMENT_BUDGET } from "../chat/messageBudget";
import { DisplayName } from "../components/DisplayName";
import type { SessionFile } from "./artifacts";
import { classifySessionFile, filterSessionFiles, formatFileSize, formatInspectorDate, shortSha256 } from "./format";
import { InspectorIcon, type InspectorIconName } from "./InspectorIcon";
import { ActionButton, EmptyState, FilterPills, MoreInList } from "./InspectorWidgets";
import { FILE_FILTERS, fileHasPreview, type FileFilter } from "./panelModel";

const CLASS_ICONS: Readonly<Record<ReturnType<typeof classifySessionFile>, InspectorIconName>> = {
  image: "image",
  code: "code",
  document: "document",
};

export interface FilesPaneProps {
  files: readonly SessionFile[];
  filter: FileFilter;
  query: string;
  copiedMark: string | null;
  onFilter: (filter: FileFilter) => void;
  onQuery: (query: string) => void;
  onCopyDigest: (file: SessionFile) => void;
  onPreview: (file: SessionFile) => void;
  onSave: (file: SessionFile) => void;
  /** Ids of the files being saved now. */
  saving?: ReadonlySet<string>;
  /** Why the last save of a file failed, by its id. */
  failures?: ReadonlyMap<string, string>;
}

// The most elements one card makes: the card, its icon, name, badges, digest
// button and two action buttons with their drawn icons.
const FILE_CARD_ELEMENTS = 30;
/** File cards the list shows at once: as many as one message may build. */
export const LISTED_FILES = Math.floor(MESSAGE_ELEMENT_BUDGET / FILE_CARD_ELEMENTS);

export function digestMark(file: SessionFile): string {
  return `sha:${file.id}`;
}

function FileCard(
  props: { file: SessionFile; copied: boolean; saving: boolean; failure: string | undefined } & Pick<
    FilesPaneProps,
    "onCopyDigest" | "onPreview" | "onSave"
  >,
) {
  const { file } = props;
  const incoming = file.direction === "in";
  return (
    <div class="zun-ins-card">
      <div class="zun-ins-card-top">
        <span class="zun-ins-file-icon">
          <InspectorIcon name={CLASS_ICONS[classifySessionFile(file)]} />
        </span>
        <div class="zun-ins-card-main">
          <DisplayName class="zun-ins-card-title" text={file.name} withTitle />
          <div class="zun-ins-card-meta">
            <span class={incoming ? "zun-ins-dir-badge is-in" : "zun-ins-dir-badge is-out"} title={incoming ? "Входящий файл" : "Исходящий файл"}>
              {incoming ? "Входящий" : "Исходящий"}
            </span>
            <span>{formatFileSize(file.sizeBytes)}</span>
            <span>{formatInspectorDate(file.createdAt)}</span>
            {file.sha256 && (
              <button
                type="button"
                class="zun-ins-sha-badge"
                title={`SHA-256: ${file.sha256} (нажмите, чтобы скопировать)`}
                onClick={() => props.onCopyDigest(file)}
              >
                {props.copied && <InspectorIcon name="check" size={12} />}
                <span class="zun-ins-sha-label">SHA-256</span> {shortSha256(file.sha256)}
              </button>
            )}
          </div>
        </div>
      </div>
      <div class="zun-ins-card-actions">
        {fileHasPreview(file) && <ActionButton icon="image" label="Открыть превью" onClick={() => props.onPreview(file)} />}
        {/* One button that turns busy, so the keyboard stays on it through the save. */}
        <ActionButton
          icon={props.saving ? "refresh" : "save"}
          label={props.saving ? "Сохранение…" : "Сохранить на диск"}
          busy={props.saving}
          onClick={() => props.onSave(file)}
        />
      </div>
      {props.failure !== undefined && (
        <p class="zun-ins-card-failure" role="alert">
          {props.failure}
        </p>
      )}
    </div>
  );
}

export function FilesPane(props: FilesPaneProps): JSX.Element {
  const shown = filterSessionFiles(props.files, props.filter, props.query);
  return (
    <div class="zun-ins-pane">
      <div class="zun-ins-filter-bar">
        <FilterPills label="Фильтр файлов" options={FILE_FILTERS} value={props.filter} onChange={props.onFilter} />
        <input
          class="zun-ins-search-input"
          type="search"
          placeholder="Поиск по имени или SHA-256…"
          aria-label="Поиск файлов сессии"
          value={props.query}
          onInput={(event) => props.onQuery(event.currentTarget.value)}
        />
      </div>
      {shown.length === 0 ? (
        <EmptyState icon="document" title="Файлы не найдены">
          {props.files.length === 0
            ? "В этой сессии пока нет входящих или исходящих файлов."
            : "Попробуйте сбросить фильтр или изменить поисковый запрос."}
        </EmptyState>
      ) : (
        <div class="zun-ins-list">
          {shown.slice(0, LISTED_FILES).map((file) => (
            <FileCard
              key={file.id}
              file={file}
              copied={props.copiedMark === digestMark(file)}
              saving={props.saving?.has(file.id) ?? false}
              failure={props.failures?.get(file.id)}
              onCopyDigest={props.onCopyDigest}
              onPreview={props.onPreview}
              onSave={props.onSave}
            />
          ))}
          <MoreInList listed={LISTED_FILES} total={shown.length} />
        </div>
      )}
    </div>
  );
}
