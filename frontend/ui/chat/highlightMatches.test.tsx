// @vitest-environment happy-dom
import { render } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import { highlightMatches } from "./highlightMatches";

function markup(text: string, query: string, current = false): string {
  const { container } = render(<p>{highlightMatches(text, query, current)}</p>);
  return container.querySelector("p")!.innerHTML;
}

describe("highlightMatches", () => {
  it.each<[string, string, string, string]>([
    ["blank query leaves the text alone", "Hello", "  ", "Hello"],
    ["every hit, any case, is marked", "Abc abc ABC", "abc",
      '<mark class="zun-search-mark">Abc</mark> <mark class="zun-search-mark">abc</mark> <mark class="zun-search-mark">ABC</mark>'],
    ["the query is trimmed", "a cat", " cat ", 'a <mark class="zun-search-mark">cat</mark>'],
    ["pattern characters are literal", "1+1 (a.b) 1x1", "(a.b)", '1+1 <mark class="zun-search-mark">(a.b)</mark> 1x1'],
    ["Cyrillic matches without regard to case", "Привет, ПРИВЕТ", "привет",
      '<mark class="zun-search-mark">Привет</mark>, <mark class="zun-search-mark">ПРИВЕТ</mark>'],
    ["no hit", "abc", "z", "abc"],
    ["markup in the text stays text", "<b>x</b>", "x", '&lt;b&gt;<mark class="zun-search-mark">x</mark>&lt;/b&gt;'],
  ])("%s", (_name, text, query, expected) => {
    expect(markup(text, query)).toBe(expected);
  });

  it("marks as many hits as the message has left, across its texts, and leaves the rest plain", () => {
    const marks = { left: 3 };
    const first = render(<p>{highlightMatches("a-a", "a", false, marks)}</p>).container.innerHTML;
    const second = render(<p>{highlightMatches("a-a-a", "a", false, marks)}</p>).container.innerHTML;
    expect(first).toBe('<p><mark class="zun-search-mark">a</mark>-<mark class="zun-search-mark">a</mark></p>');
    expect(second).toBe('<p><mark class="zun-search-mark">a</mark>-a-a</p>');
    expect(marks.left).toBe(0);
  });

  it("adds is-current in the message that holds the current hit", () => {
    expect(markup("a a", "a", true)).toBe(
      '<mark class="zun-search-mark is-current">a</mark> <mark class="zun-search-mark is-current">a</mark>',
    );
  });
});
