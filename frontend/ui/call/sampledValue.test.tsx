// @vitest-environment happy-dom
import { act, cleanup, render } from "@testing-library/preact";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { useSampledValue } from "./sampledValue";

function Shown({ value }: { value: number }) {
  return <span>{useSampledValue(value, 250)}</span>;
}

const pass = (ms: number): void => {
  act(() => {
    vi.advanceTimersByTime(ms);
  });
};

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

it("shows a fast-changing value at most once per period, and always ends on the latest", () => {
  const view = render(<Shown value={0} />);
  const shown = () => Number(view.container.textContent);
  // The first change after a quiet period shows at once.
  view.rerender(<Shown value={1} />);
  expect(shown()).toBe(1);
  // Changes inside the period wait; the last of them is the one shown.
  for (const value of [2, 3, 4]) {
    pass(40);
    view.rerender(<Shown value={value} />);
    expect(shown()).toBe(1);
  }
  pass(130);
  expect(shown()).toBe(4);
  // A value that comes back to what is shown needs no new paint, yet is not lost.
  view.rerender(<Shown value={5} />);
  view.rerender(<Shown value={4} />);
  pass(250);
  expect(shown()).toBe(4);
  // Over two seconds of changes every 47 ms, about eight are shown, not forty.
  let shownCount = 0;
  let last = shown();
  for (let i = 0; i < 43; i++) {
    view.rerender(<Shown value={100 + i} />);
    pass(47);
    if (shown() !== last) shownCount += 1;
    last = shown();
  }
  pass(250);
  expect(shown()).toBe(142);
  expect(shownCount).toBeGreaterThanOrEqual(7);
  expect(shownCount).toBeLessThanOrEqual(9);
});
