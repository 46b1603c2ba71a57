import { describe, expect, it } from "vitest";
import { withoutPageScript } from "./blankPage";

describe("withoutPageScript", () => {
  it("keeps the document and its style sheet but not the page's script", () => {
    const built = `<head>
    <title>Zun Desktop</title>
    <script type="module" crossorigin src="/assets/index-1.js"></script>
    <link rel="modulepreload" crossorigin href="/assets/chunk-2.js">
    <link rel="stylesheet" crossorigin href="/assets/index-3.css">
  </head><body><div id="root"></div></body>`;
    const blank = withoutPageScript(built);
    expect(blank).not.toContain("<script");
    expect(blank).not.toContain("modulepreload");
    expect(blank).toContain('<link rel="stylesheet" crossorigin href="/assets/index-3.css">');
    expect(blank).toContain('<div id="root"></div>');
  });
});
