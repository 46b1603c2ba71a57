// A stand-in for the layout that happy-dom does not do, for the message
// stream only: the stream is a box of the given size, each row as tall as
// `rowHeight` gives at the stream's width, and the stream's content as tall as
// its rows say. Scroll offsets are clamped as a browser clamps them. Resizing
// the box reports the new sizes to resize observers, as a browser does after
// a layout: observers in the order they were made, each with its elements
// whose size changed.
type Restore = () => void;

export interface StreamLayout {
  /** Every scroll the page asked the stream for, in order. */
  scrolls: ScrollToOptions[];
  /** Gives the stream a new size; rows take their heights at the new width. */
  resize: (size: { width?: number; height?: number }) => void;
  restore: Restore;
}

export interface StreamLayoutOptions {
  width?: number;
  height?: number;
  rowHeight?: (slot: HTMLElement, width: number) => number;
  /** Resize observers report each element once after it is first watched, as a browser's do. */
  firstReports?: boolean;
}

function isSlot(element: HTMLElement): boolean {
  return element.dataset.index !== undefined && element.parentElement?.hasAttribute("data-chat-rows") === true;
}

function isStream(element: Element): boolean {
  return element.classList.contains("zun-chat-stream");
}

function contentHeight(stream: Element, height: number): number {
  const rows = stream.querySelector<HTMLElement>("[data-chat-rows]");
  return Math.max(height, rows ? parseFloat(rows.style.height) || 0 : 0);
}

export function fakeStreamLayout({
  width: startWidth = 800,
  height: startHeight = 600,
  rowHeight: heightAt = () => 50,
  firstReports = false,
}: StreamLayoutOptions = {}): StreamLayout {
  let width = startWidth;
  let height = startHeight;
  const rowHeight = (slot: HTMLElement) => heightAt(slot, width);
  const proto = HTMLElement.prototype;
  const saved = (["clientHeight", "clientWidth", "offsetHeight", "offsetWidth", "scrollHeight", "scrollTop"] as const).map(
    (name) => [name, Object.getOwnPropertyDescriptor(proto, name) ?? Object.getOwnPropertyDescriptor(Element.prototype, name)] as const,
  );
  const savedRect = proto.getBoundingClientRect;
  const savedScrollTo = proto.scrollTo;
  const tops = new WeakMap<Element, number>();
  const scrolls: ScrollToOptions[] = [];
  const define = (name: string, get: (this: HTMLElement) => number, set?: (this: HTMLElement, value: number) => void) =>
    Object.defineProperty(proto, name, { configurable: true, get, set });

  define("clientHeight", function () {
    return isStream(this) ? height : 0;
  });
  define("offsetHeight", function () {
    if (isSlot(this)) return rowHeight(this);
    return isStream(this) ? height : 0;
  });
  define("clientWidth", function () {
    return isStream(this) ? width : 0;
  });
  define("offsetWidth", function () {
    return isStream(this) ? width : 0;
  });
  define("scrollHeight", function () {
    return isStream(this) ? contentHeight(this, height) : 0;
  });
  // Content that got shorter pulls the offset back with it.
  const scrollTopOf = (element: HTMLElement) => Math.max(0, Math.min(tops.get(element) ?? 0, contentHeight(element, height) - height));
  const setScrollTop = (element: HTMLElement, value: number, quiet = false) => {
    const clamped = Math.max(0, Math.min(value, contentHeight(element, height) - height));
    if (clamped === scrollTopOf(element)) return false;
    tops.set(element, clamped);
    if (!quiet) element.dispatchEvent(new Event("scroll"));
    return true;
  };
  define(
    "scrollTop",
    function () {
      return scrollTopOf(this);
    },
    function (value) {
      setScrollTop(this, value);
    },
  );
  proto.scrollTo = function (this: HTMLElement, options?: ScrollToOptions | number) {
    if (typeof options !== "object") return;
    scrolls.push(options);
    if (typeof options.top === "number") setScrollTop(this, options.top);
  } as typeof proto.scrollTo;
  proto.getBoundingClientRect = function (this: HTMLElement) {
    if (isSlot(this)) return new DOMRect(0, 0, width, rowHeight(this));
    if (isStream(this)) return new DOMRect(0, 0, width, height);
    return savedRect.call(this);
  };

  const sizeOf = (element: Element): [number, number] => {
    if (isStream(element)) return [width, height];
    if (element instanceof HTMLElement && isSlot(element)) return [width, rowHeight(element)];
    return [0, 0];
  };
  const observers: FakeResizeObserver[] = [];
  let firstReport: ReturnType<typeof setTimeout> | null = null;
  const deliverAll = () => {
    firstReport = null;
    for (const observer of [...observers]) observer.deliver();
  };
  class FakeResizeObserver {
    readonly reported = new Map<Element, [number, number]>();
    constructor(readonly callback: ResizeObserverCallback) {
      observers.push(this);
    }
    observe(target: Element) {
      if (!firstReports) {
        this.reported.set(target, sizeOf(target));
        return;
      }
      this.reported.set(target, [-1, -1]);
      firstReport ??= setTimeout(deliverAll, 0);
    }
    unobserve(target: Element) {
      this.reported.delete(target);
    }
    disconnect() {
      this.reported.clear();
    }
    deliver() {
      const entries: ResizeObserverEntry[] = [];
      for (const [target, [oldWidth, oldHeight]] of this.reported) {
        const [w, h] = sizeOf(target);
        if (!target.isConnected || (w === oldWidth && h === oldHeight)) continue;
        this.reported.set(target, [w, h]);
        const box = [{ inlineSize: w, blockSize: h }];
        entries.push({ target, contentRect: new DOMRect(0, 0, w, h), borderBoxSize: box, contentBoxSize: box, devicePixelContentBoxSize: box });
      }
      if (entries.length > 0) this.callback(entries, this as unknown as ResizeObserver);
    }
  }
  const savedObserver = Object.getOwnPropertyDescriptor(window, "ResizeObserver");
  Object.defineProperty(window, "ResizeObserver", { configurable: true, writable: true, value: FakeResizeObserver });

  return {
    scrolls,
    resize: (size) => {
      width = size.width ?? width;
      height = size.height ?? height;
      // Layout clamps the offset to what the new box can scroll; the scroll
      // event for that comes after the observers have heard of the new sizes.
      const streams = Array.from(document.querySelectorAll<HTMLElement>(".zun-chat-stream"));
      const clamped = streams.filter((stream) => setScrollTop(stream, scrollTopOf(stream), true));
      deliverAll();
      for (const stream of clamped) stream.dispatchEvent(new Event("scroll"));
    },
    restore: () => {
      if (firstReport) clearTimeout(firstReport);
      if (savedObserver) Object.defineProperty(window, "ResizeObserver", savedObserver);
      else delete (window as unknown as Record<string, unknown>).ResizeObserver;
      for (const [name, descriptor] of saved) {
        if (descriptor) Object.defineProperty(proto, name, descriptor);
        else delete (proto as unknown as Record<string, unknown>)[name];
      }
      proto.getBoundingClientRect = savedRect;
      proto.scrollTo = savedScrollTo;
    },
  };
}
