import { expect, test } from "@playwright/test";
import { bundleForPage } from "./pageBundle";
import { ADDRESSING_CASES, type AddressingCase } from "../core/addressing.cases";

// The addressing rules lean on the URL parser; run the unit table against the browser's own.
test("address rules agree in the browser's URL parser", async ({ page }) => {
  const code = await bundleForPage(new URL("../core/addressing.cases.ts", import.meta.url), "__addressingCases");
  await page.goto("/blank.html");
  await page.addScriptTag({ content: code });
  const results = await page.evaluate(() => {
    const cases = (window as unknown as { __addressingCases: { ADDRESSING_CASES: AddressingCase[]; runAddressingCase: (c: AddressingCase) => unknown } }).__addressingCases;
    return cases.ADDRESSING_CASES.map((c) => cases.runAddressingCase(c));
  });
  expect(results).toEqual(ADDRESSING_CASES.map((c) => c.expected));
});
