import { expect, test } from "@playwright/test";
import { fileURLToPath } from "node:url";
import { build, type Rolldown } from "vite";
import { ADDRESSING_CASES, type AddressingCase } from "../core/addressing.cases";

// The addressing rules lean on the URL parser; run the unit table against the browser's own.
test("address rules agree in the browser's URL parser", async ({ page }) => {
  const built = (await build({
    configFile: false,
    logLevel: "silent",
    build: {
      write: false,
      minify: false,
      lib: {
        entry: fileURLToPath(new URL("../core/addressing.cases.ts", import.meta.url)),
        formats: ["iife"],
        name: "__addressingCases",
      },
    },
  })) as Rolldown.RolldownOutput | Rolldown.RolldownOutput[];
  const code = (Array.isArray(built) ? built : [built])[0]?.output[0].code ?? "";
  await page.goto("/index.html");
  await page.addScriptTag({ content: code });
  const results = await page.evaluate(() => {
    const cases = (window as unknown as { __addressingCases: { ADDRESSING_CASES: AddressingCase[]; runAddressingCase: (c: AddressingCase) => unknown } }).__addressingCases;
    return cases.ADDRESSING_CASES.map((c) => cases.runAddressingCase(c));
  });
  expect(results).toEqual(ADDRESSING_CASES.map((c) => c.expected));
});
