// A stand-in for the layout that happy-dom does not do, for the message
// stream only: the stream is a box of fixed size, each row as tall as
// `rowHeight` gives, and the stream's content as tall as its rows say. Scroll
// offsets are clamped as a browser clamps them.
type Restore = () => void;

export interface StreamLayout {
  /** Every scroll the page asked the stream for, in order. */
  scrolls: ScrollToOptions[];
  restore: Restore;
}

export interface StreamLayoutOptions {
  width?: number;
  height?: number;
  rowHeight?: (slot: HTMLElement) => number;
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

export function fakeStreamLayout({ width = 800, height = 600, rowHeight = () => 50 }: StreamLayoutOptions = {}): StreamLayout {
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
  const scrollTopOf = (element: HTMLElement) => tops.get(element) ?? 0;
  const setScrollTop = (element: HTMLElement, value: number) => {
    const clamped = Math.max(0, Math.min(value, contentHeight(element, height) - height));
    if (clamped === scrollTopOf(element)) return;
    tops.set(element, clamped);
    element.dispatchEvent(new Event("scroll"));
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

  return {
    scrolls,
    restore: () => {
      for (const [name, descriptor] of saved) {
        if (descriptor) Object.defineProperty(proto, name, descriptor);
        else delete (proto as unknown as Record<string, unknown>)[name];
      }
      proto.getBoundingClientRect = savedRect;
      proto.scrollTo = savedScrollTo;
    },
  };
}
