// @vitest-environment happy-dom
import { render } from "@testing-library/preact";
import type { JSX } from "preact";
import { afterEach, describe, expect, it } from "vitest";
import { useDocumentAppearance } from "./documentAppearance";

function Probe({ theme, font }: { theme: string; font: string }): JSX.Element {
  useDocumentAppearance(theme, font);
  return <span />;
}

afterEach(() => {
  document.documentElement.removeAttribute("data-theme");
  document.documentElement.removeAttribute("data-font");
});

describe("useDocumentAppearance", () => {
  it("writes the theme and font on mount and again on every change", () => {
    const root = document.documentElement;
    const view = render(<Probe theme="warm-dark" font="inter" />);
    expect([root.getAttribute("data-theme"), root.getAttribute("data-font")]).toEqual(["warm-dark", "inter"]);
    view.rerender(<Probe theme="paper-light" font="inter" />);
    expect(root.getAttribute("data-theme")).toBe("paper-light");
    view.rerender(<Probe theme="paper-light" font="mono" />);
    expect([root.getAttribute("data-theme"), root.getAttribute("data-font")]).toEqual(["paper-light", "mono"]);
  });
});
