import { expect, test } from "@playwright/test";

test("the built page renders its root", async ({ page }) => {
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto("/index.html");
  await expect(page.locator("#root > *")).toHaveCount(1);
  expect(errors).toEqual([]);
});
