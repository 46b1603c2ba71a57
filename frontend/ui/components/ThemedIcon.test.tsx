// @vitest-environment happy-dom
import { fireEvent, render } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import { LineIcon } from "./LineIcon";
import { ThemedIcon, themedIconPath } from "./ThemedIcon";

describe("ThemedIcon", () => {
  it("shows the style's picture at the asked size", () => {
    const { container } = render(<ThemedIcon iconStyle="icons-vice" name="paperclip" fallback={<LineIcon name="paperclip" />} size={20} />);
    const img = container.querySelector("img");
    expect(img?.getAttribute("src")).toBe("/assets/icons-vice/paperclip.png");
    expect(img?.getAttribute("width")).toBe("20");
    expect(img?.getAttribute("height")).toBe("20");
    expect(img?.getAttribute("alt")).toBe("");
    expect(themedIconPath("icons3d", "new_chat")).toBe("/assets/icons3d/new_chat.png");
  });

  it("stands in the line icon after a failed load and tries the picture again on a new style or name", () => {
    const fallback = <LineIcon name="camera" />;
    const { container, rerender } = render(<ThemedIcon iconStyle="missing" name="camera" fallback={fallback} />);
    fireEvent.error(container.querySelector("img")!);
    expect(container.querySelector("img")).toBeNull();
    const box = container.querySelector("span");
    expect(box?.style.width).toBe("18px");
    expect(box?.querySelector("svg")).not.toBeNull();

    // The same style and name keep the line icon.
    rerender(<ThemedIcon iconStyle="missing" name="camera" fallback={fallback} />);
    expect(container.querySelector("img")).toBeNull();

    rerender(<ThemedIcon iconStyle="icons3d" name="camera" fallback={fallback} />);
    expect(container.querySelector("img")?.getAttribute("src")).toBe("/assets/icons3d/camera.png");

    // Back to a style that failed before: tried again, not remembered.
    rerender(<ThemedIcon iconStyle="missing" name="camera" fallback={fallback} />);
    expect(container.querySelector("img")?.getAttribute("src")).toBe("/assets/missing/camera.png");
    rerender(<ThemedIcon iconStyle="missing" name="live" fallback={fallback} />);
    expect(container.querySelector("img")?.getAttribute("src")).toBe("/assets/missing/live.png");
  });

  it("names the line icon like the picture when an alternative text is given", () => {
    const { container, getByRole } = render(
      <ThemedIcon iconStyle="none" name="settings" alt="Настройки" fallback={<LineIcon name="settings" />} />,
    );
    fireEvent.error(container.querySelector("img")!);
    expect(getByRole("img", { name: "Настройки" })).toBeTruthy();
  });
});
