// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const copyToClipboard = vi.hoisted(() => vi.fn<(text: string) => Promise<boolean>>());
vi.mock("../hostBridge", () => ({ copyToClipboard }));

import { CODE_COPIED_MS, CodeCard } from "./CodeCard";

beforeEach(() => {
  vi.useFakeTimers();
  copyToClipboard.mockReset();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const copyButton = (container: Element) => container.querySelector<HTMLButtonElement>("button[title='Скопировать чистый код']")!;

describe("CodeCard", () => {
  it("copies the code and shows the mark for a while", async () => {
    copyToClipboard.mockResolvedValue(true);
    const { container } = render(<CodeCard code={"let a = 1;\n"} />);
    expect(container.querySelector("pre.zun-code-pre")!.textContent).toBe("let a = 1;\n");
    expect(copyButton(container).textContent).toBe("Копировать");

    await act(async () => {
      fireEvent.click(copyButton(container));
    });
    expect(copyToClipboard).toHaveBeenCalledWith("let a = 1;\n");
    expect(copyButton(container).textContent).toBe("Скопировано");

    await act(async () => {
      vi.advanceTimersByTime(CODE_COPIED_MS - 1);
    });
    expect(copyButton(container).textContent).toBe("Скопировано");
    await act(async () => {
      vi.advanceTimersByTime(1);
    });
    expect(copyButton(container).textContent).toBe("Копировать");
  });

  it("restarts the mark's time on a second copy", async () => {
    copyToClipboard.mockResolvedValue(true);
    const { container } = render(<CodeCard code="x" />);
    await act(async () => {
      fireEvent.click(copyButton(container));
    });
    await act(async () => {
      vi.advanceTimersByTime(1_000);
      fireEvent.click(copyButton(container));
    });
    await act(async () => {
      vi.advanceTimersByTime(1_000);
    });
    expect(copyButton(container).textContent).toBe("Скопировано");
  });

  it("draws a few marks on a character but copies all of them", async () => {
    copyToClipboard.mockResolvedValue(true);
    const code = "a" + "\u0301".repeat(50);
    const { container } = render(<CodeCard code={code} />);
    expect(container.querySelector("pre.zun-code-pre")!.textContent).toBe("a" + "\u0301".repeat(4));
    await act(async () => {
      fireEvent.click(copyButton(container));
    });
    expect(copyToClipboard).toHaveBeenCalledWith(code);
  });

  it("shows no mark when copying fails", async () => {
    copyToClipboard.mockResolvedValue(false);
    const { container } = render(<CodeCard code="x" />);
    await act(async () => {
      fireEvent.click(copyButton(container));
    });
    expect(copyButton(container).textContent).toBe("Копировать");
  });

  it("offers the inspector only with a handler", () => {
    const onInspect = vi.fn();
    const { container, rerender } = render(<CodeCard code="x" onInspect={onInspect} />);
    const inspect = container.querySelector<HTMLButtonElement>("button[title='Открыть код в Инспекторе']")!;
    expect(inspect.textContent).toBe("В инспектор");
    fireEvent.click(inspect);
    expect(onInspect).toHaveBeenCalledOnce();
    rerender(<CodeCard code="x" />);
    expect(container.querySelector("button[title='Открыть код в Инспекторе']")).toBeNull();
  });

  it.each([
    ["python", "\n  x = 1  \n", "Код python: x = 1"],
    [undefined, "x = 1", "Код: x = 1"],
    ["ts", `const ${"a".repeat(60)} = 1`, `Код ts: const ${"a".repeat(41)}…`],
    [undefined, "", "Код"],
  ])("scrolls sideways under the keyboard: a Tab stop named by its language and first line (%s)", (language, code, name) => {
    const { getByRole } = render(<CodeCard code={code} language={language} />);
    expect(getByRole("group", { name }).tabIndex).toBe(0);
  });
});
