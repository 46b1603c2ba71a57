// The "preview" tab: sandboxed HTML and SVG, markdown documents, pictures with
// zoom and PDF files.
import type { CSSProperties, JSX } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { windowPixels } from "../chat/pictureLedger";
import { LetGoPicture } from "../components/LetGoPicture";
import { isDesktopShell } from "../hostBridge";
import type { Artifact } from "./artifacts";
import { defaultInspectorTab } from "./format";
import { InspectorIcon } from "./InspectorIcon";
import { InspectorMarkdown } from "./InspectorMarkdown";
import { ActionButton, CopyButton, EmptyState, ToolbarTitle } from "./InspectorWidgets";
import { ZOOM_LEVELS, type ArtifactView, type ZoomLevel } from "./panelModel";
import { drawPreview, NOT_SHOWN_WORDS, type PreviewDrawing } from "./previewDrawing";
import { previewPictures } from "./previewPictures";
import type { SanitizedPreview } from "./sanitize";

export interface PreviewPaneProps {
  artifact: Artifact | null;
  view: ArtifactView | null;
  artifacts: readonly Artifact[];
  zoom: ZoomLevel;
  copied: boolean;
  onZoom: (zoom: ZoomLevel) => void;
  onCopy: () => void;
  onSave: () => void;
  onShowSource: () => void;
  onSelectArtifact: (artifact: Artifact) => void;
}

/** The preview's document with its pictures measured, their pixels held from the window's ledger while it is shown. */
function useMeasuredPictures(srcDoc: string): { srcDoc: string; hidden: number } | null {
  const [measured, setMeasured] = useState<{ srcDoc: string; hidden: number } | null>(null);
  useEffect(() => {
    const pictures = previewPictures(srcDoc, windowPixels);
    setMeasured({ srcDoc: pictures.srcDoc, hidden: pictures.hidden });
    return () => {
      pictures.release();
      setMeasured(null);
    };
  }, [srcDoc]);
  return measured;
}

// A redraw waits for the panel to settle at a new width.
const REDRAW_AFTER_MS = 300;

/** The preview drawn by the desktop away from the window's page, at the width of its place. */
function DrawnPreview(props: { title: string; srcDoc: string; counts: string }) {
  const place = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  const [drawing, setDrawing] = useState<PreviewDrawing>({ state: "drawing" });

  useEffect(() => {
    const element = place.current;
    if (element === null) return;
    setWidth(element.clientWidth);
    let timer: ReturnType<typeof setTimeout> | undefined;
    const observer = new ResizeObserver(() => {
      clearTimeout(timer);
      timer = setTimeout(() => setWidth((drawn) => (Math.abs(element.clientWidth - drawn) >= 8 ? element.clientWidth : drawn)), REDRAW_AFTER_MS);
    });
    observer.observe(element);
    return () => {
      clearTimeout(timer);
      observer.disconnect();
    };
  }, []);

  // A document that could not be drawn is not tried again at another width:
  // it would cost as much again and end the same way.
  const notDrawn = useRef<string | null>(null);

  useEffect(() => {
    if (width <= 0 || notDrawn.current === props.srcDoc) return;
    let current = true;
    let shown: PreviewDrawing | null = null;
    setDrawing({ state: "drawing" });
    void drawPreview(props.srcDoc, width, windowPixels).then((result) => {
      if (result === null) return;
      if (!current) {
        if (result.state === "drawn") result.claim.release();
        return;
      }
      shown = result;
      if (result.state === "not-shown" && result.reason !== "window-memory") notDrawn.current = props.srcDoc;
      setDrawing(result);
    });
    return () => {
      current = false;
      if (shown?.state === "drawn") shown.claim.release();
    };
  }, [props.srcDoc, width]);

  return (
    <div class="zun-ins-sandbox-wrap zun-ins-sandbox-drawn" ref={place}>
      {drawing.state === "drawing" && (
        <p class="zun-ins-sandbox-note" role="status">
          Превью рисуется…
        </p>
      )}
      {drawing.state === "drawn" && (
        <img class="zun-ins-sandbox-picture" decoding="async" src={drawing.src} alt={props.title} width={drawing.width} height={drawing.height} />
      )}
      {drawing.state === "not-shown" && (
        <div class="zun-ins-sandbox-not-shown" role="status">
          <p class="zun-ins-sandbox-counts">{props.counts}</p>
          <p class="zun-ins-sandbox-not-shown-title">Превью не показано</p>
          <p>{NOT_SHOWN_WORDS[drawing.reason]}</p>
        </div>
      )}
    </div>
  );
}

function SandboxPreview(props: { title: string; preview: SanitizedPreview; onShowSource: () => void; onSave: () => void }) {
  const { preview } = props;
  const measured = useMeasuredPictures(preview.srcDoc);
  const blocked = preview.strippedScripts + preview.strippedHandlers + preview.strippedExternalLinks;
  const counts = `Заблокировано: ${blocked} · Не показано изображений: ${measured?.hidden ?? 0}`;
  return (
    <div class="zun-ins-pane">
      <div class="zun-ins-toolbar">
        <div class="zun-ins-sandbox-banner">
          Песочница активна (без скриптов и сети)
          {blocked > 0 && <span class="zun-ins-sandbox-stripped">Заблокировано: {blocked}</span>}
          {measured !== null && measured.hidden > 0 && (
            <span class="zun-ins-sandbox-stripped" title="Изображения слишком большие, непроверяемые или не помещаются в память окна">
              Не показано изображений: {measured.hidden}
            </span>
          )}
        </div>
        <div class="zun-ins-toolbar-actions">
          <ActionButton icon="code" label="Исходник" onClick={props.onShowSource} />
          <ActionButton icon="save" label="Сохранить" onClick={props.onSave} />
        </div>
      </div>
      {measured !== null && isDesktopShell() ? (
        <DrawnPreview title={props.title} srcDoc={measured.srcDoc} counts={counts} />
      ) : (
        <div class="zun-ins-sandbox-wrap">
          {/* An empty sandbox: no scripts, forms, pop-ups, same-origin access or
              top navigation; the document's own policy blocks every fetch. */}
          {measured !== null && <iframe class="zun-ins-sandbox-frame" title={props.title} sandbox="" srcdoc={measured.srcDoc} />}
        </div>
      )}
    </div>
  );
}

function zoomLabel(zoom: ZoomLevel): string {
  return zoom === "fit" ? "По ширине" : `${zoom}%`;
}

/**
 * A step's picture size: "fit" to the stage's width; a percentage of the
 * picture's own width, so that 100% shows it pixel for pixel (its own size
 * until it has loaded).
 */
export function zoomedImageStyle(zoom: ZoomLevel, naturalWidth: number): CSSProperties {
  if (zoom === "fit") return { maxWidth: "100%", height: "auto" };
  const width = naturalWidth > 0 ? `${Math.round((naturalWidth * zoom) / 100)}px` : undefined;
  return { ...(width === undefined ? {} : { width }), maxWidth: "none", height: "auto" };
}

function ImagePreview(props: { artifact: Artifact; zoom: ZoomLevel; onZoom: (zoom: ZoomLevel) => void; onSave: () => void }) {
  const [naturalWidth, setNaturalWidth] = useState(0);
  const style = zoomedImageStyle(props.zoom, naturalWidth);
  return (
    <div class="zun-ins-pane">
      <div class="zun-ins-toolbar">
        <div class="zun-ins-zoom-group" role="group" aria-label="Масштаб изображения">
          {ZOOM_LEVELS.map((zoom) => (
            <button
              key={zoom}
              type="button"
              class={zoom === props.zoom ? "zun-ins-zoom-btn is-active" : "zun-ins-zoom-btn"}
              title={zoom === "fit" ? "Подогнать по ширине" : undefined}
              aria-pressed={zoom === props.zoom}
              onClick={() => props.onZoom(zoom)}
            >
              {zoomLabel(zoom)}
            </button>
          ))}
        </div>
        <div class="zun-ins-toolbar-actions">
          <ActionButton icon="save" label="Сохранить" onClick={props.onSave} />
        </div>
      </div>
      <div class="zun-ins-image-stage">
        {/* Decoded on this thread as it plays: an animation decoded on the
            engine's own decoding thread keeps every frame it played (and the
            thread) after the picture is gone, some 150 MB for 38 frames of
            1,000 × 1,000, so views opened one after another added up to
            gigabytes. */}
        <LetGoPicture
          class="zun-ins-image-img"
          decoding="sync"
          src={props.artifact.content}
          alt={props.artifact.title}
          style={style}
          onLoad={(event) => setNaturalWidth(event.currentTarget.naturalWidth)}
        />
      </div>
    </div>
  );
}

function PdfPreview({ artifact, onSave }: { artifact: Artifact; onSave: () => void }) {
  return (
    <div class="zun-ins-pane">
      <div class="zun-ins-toolbar">
        <div class="zun-ins-toolbar-meta">
          <ToolbarTitle badge="PDF" name={artifact.title} />
        </div>
        <div class="zun-ins-toolbar-actions">
          <ActionButton icon="save" label="Сохранить файл" onClick={onSave} />
        </div>
      </div>
      <div class="zun-ins-pdf-wrap">
        <object class="zun-ins-pdf-frame" type="application/pdf" data={artifact.content}>
          {/* A frame navigates wherever it is pointed: only the page's own bytes. */}
          {/^(data|blob):/i.test(artifact.content) && (
            <iframe class="zun-ins-pdf-frame" title={artifact.title} src={artifact.content} />
          )}
        </object>
      </div>
    </div>
  );
}

export function PreviewPane(props: PreviewPaneProps): JSX.Element {
  const { artifact, view } = props;
  if (!artifact || !view) {
    return (
      <div class="zun-ins-pane">
        <EmptyState icon="image" title="Нет артефакта для превью">
          Здесь отображаются HTML/SVG-схемы в изолированной песочнице, Markdown-документы, изображения и PDF.
        </EmptyState>
      </div>
    );
  }
  if (view.kind === "lines" && view.preview) {
    return <SandboxPreview title={artifact.title} preview={view.preview} onShowSource={props.onShowSource} onSave={props.onSave} />;
  }
  if (view.kind === "lines" && view.markdown) {
    return (
      <div class="zun-ins-pane">
        <div class="zun-ins-toolbar">
          <div class="zun-ins-toolbar-meta">
            <ToolbarTitle badge="MARKDOWN" name={artifact.title} />
          </div>
          <div class="zun-ins-toolbar-actions">
            <CopyButton copied={props.copied} onCopy={props.onCopy} />
            <ActionButton icon="save" label="Сохранить" onClick={props.onSave} />
          </div>
        </div>
        <InspectorMarkdown blocks={view.markdown} />
      </div>
    );
  }
  if (artifact.kind === "image") return <ImagePreview artifact={artifact} zoom={props.zoom} onZoom={props.onZoom} onSave={props.onSave} />;
  if (artifact.kind === "pdf") return <PdfPreview artifact={artifact} onSave={props.onSave} />;

  const previewable = props.artifacts.filter((candidate) => defaultInspectorTab(candidate) === "preview");
  return (
    <div class="zun-ins-pane">
      <EmptyState icon="markup" title="Текущий артефакт открыт на вкладке «Код и Diff»">
        «{artifact.title}» имеет тип <code>{artifact.kind}</code>. Выберите HTML/SVG-схему, Markdown, изображение или PDF для
        визуального превью.
      </EmptyState>
      {previewable.length > 0 && (
        <div class="zun-ins-quick-list">
          {previewable.map((candidate) => (
            <button key={candidate.id} type="button" class="zun-ins-action-btn" onClick={() => props.onSelectArtifact(candidate)}>
              <InspectorIcon name={candidate.kind === "image" ? "image" : candidate.kind === "pdf" ? "document" : "markup"} />
              {candidate.title}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
