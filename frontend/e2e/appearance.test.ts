import { expect, test, type Page } from "@playwright/test";
import { BASE_TOKENS, FONT_CHOICES, THEME_IDS, THEME_TOKENS, codeTokensOf } from "../styles/testing/expectedAppearance";

// Custom properties as the browser computes them on the root element.
async function rootProperties(page: Page, names: string[]): Promise<Record<string, string>> {
  return page.evaluate(
    (props) => {
      const style = getComputedStyle(document.documentElement);
      return Object.fromEntries(props.map((p) => [p, style.getPropertyValue(p).trim()]));
    },
    names,
  );
}

async function setRootAttribute(page: Page, name: string, value: string | null) {
  await page.evaluate(
    ([attr, v]) => (v === null ? document.documentElement.removeAttribute(attr!) : document.documentElement.setAttribute(attr!, v)),
    [name, value] as const,
  );
}

test.beforeEach(async ({ page }) => {
  await page.goto("/blank.html");
  expect(await page.evaluate(() => document.styleSheets.length)).toBeGreaterThan(0);
});

test("without data-theme the page is warm-dark: its tokens, dark ground and amber accent", async ({ page }) => {
  const expected = { ...THEME_TOKENS["warm-dark"], ...codeTokensOf("warm-dark"), ...BASE_TOKENS };
  delete expected["color-scheme"];
  expect(await rootProperties(page, Object.keys(expected))).toEqual(expected);
  // The root element paints the page's ground; body and #root lie over it unpainted.
  const painted = await page.evaluate(() => ({
    ground: getComputedStyle(document.documentElement).backgroundColor,
    body: getComputedStyle(document.body).backgroundColor,
    scheme: getComputedStyle(document.documentElement).colorScheme,
  }));
  expect(painted).toEqual({ ground: "rgb(11, 11, 15)", body: "rgba(0, 0, 0, 0)", scheme: "dark" });
});

for (const value of [...THEME_IDS, "no-such-theme"]) {
  test(`data-theme=${value} switches every theme and code token`, async ({ page }) => {
    const theme = (THEME_IDS as readonly string[]).includes(value) ? (value as (typeof THEME_IDS)[number]) : "warm-dark";
    await setRootAttribute(page, "data-theme", value);
    const expected = { ...THEME_TOKENS[theme], ...codeTokensOf(theme) };
    const scheme = expected["color-scheme"];
    delete expected["color-scheme"];
    expect(await rootProperties(page, Object.keys(expected))).toEqual(expected);
    expect(await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme)).toBe(scheme);
  });
}

test("data-font picks the interface font; an unknown or missing value keeps Inter first", async ({ page }) => {
  const cases: Array<[string | null, string]> = [
    ...Object.entries(FONT_CHOICES),
    ["comic", BASE_TOKENS["--zun-font-ui"]!],
    [null, BASE_TOKENS["--zun-font-ui"]!],
  ];
  for (const [value, family] of cases) {
    await setRootAttribute(page, "data-font", value);
    const seen = await page.evaluate(() => ({
      token: getComputedStyle(document.documentElement).getPropertyValue("--zun-font-ui").trim(),
      body: getComputedStyle(document.body).fontFamily,
    }));
    expect(seen.token, String(value)).toBe(family);
    // The body's computed family list drops quotes the names do not need.
    const bare = (list: string) => list.replace(/["\s]/g, "");
    expect(bare(seen.body), String(value)).toBe(bare(family));
  }
});

test("data-font and data-theme are independent of each other", async ({ page }) => {
  await setRootAttribute(page, "data-theme", "light");
  await setRootAttribute(page, "data-font", "literata");
  expect(await rootProperties(page, ["--zun-font-ui", "--zun-accent", "--zun-radius-md"])).toEqual({
    "--zun-font-ui": FONT_CHOICES.literata,
    "--zun-accent": THEME_TOKENS.light["--zun-accent"],
    "--zun-radius-md": BASE_TOKENS["--zun-radius-md"],
  });
});

test("the shipped faces load from the page's own origin", async ({ page }) => {
  const loaded = await page.evaluate(async () => {
    const out: string[] = [];
    for (const family of ["Inter", "Literata"]) {
      for (const weight of ["400", "600", "700"]) {
        const faces = await document.fonts.load(`${weight} 16px "${family}"`);
        if (faces.some((f) => f.status === "loaded")) out.push(`${family} ${weight}`);
      }
    }
    return out;
  });
  expect(loaded).toEqual(["Inter 400", "Inter 600", "Inter 700", "Literata 400", "Literata 600", "Literata 700"]);
});

test("vice-sunset paints the page over its own background picture, fixed and covering", async ({ page }) => {
  const picture = page.waitForResponse((r) => r.url().endsWith("/assets/backgrounds/vice-dark.png"));
  await setRootAttribute(page, "data-theme", "vice-sunset");
  const response = await picture;
  expect(response.status()).toBe(200);
  const ground = await page.evaluate(() => {
    const style = getComputedStyle(document.documentElement);
    return { image: style.backgroundImage, size: style.backgroundSize, attachment: style.backgroundAttachment };
  });
  expect(ground.image).toMatch(/^linear-gradient\(rgba\(16, 8, 28, 0\.56\) 0%, rgba\(13, 7, 24, 0\.72\) 100%\), url\("[^"]+\/assets\/backgrounds\/vice-dark\.png"\)$/);
  expect(ground.size).toBe("auto, cover");
  expect(ground.attachment).toBe("scroll, fixed");
});

test("the lock screen covers dialogs, which cover the call overlay and the voice pill", async ({ page }) => {
  // Mount the layers in the opposite order so only the stacking decides.
  // Later siblings would paint on top without a z-index: mount the top layer first.
  const topmost = await page.evaluate(() => {
    const layers = ["zun-applock-overlay", "zun-ps-drawer-backdrop", "zun-ps-backdrop", "zun-voice-backdrop", "zun-voice-pill"];
    const made = layers.map((name) => {
      const el = document.createElement("div");
      el.className = name;
      document.body.prepend(el);
      return el;
    });
    const pill = made.at(-1)!;
    pill.style.width = "120px";
    pill.style.height = "40px";
    const rect = pill.getBoundingClientRect(); // the backdrops fill the window; the pill sits bottom right
    const order: string[] = [];
    for (const el of made) {
      const hit = document.elementFromPoint(rect.left + 20, rect.top + 20);
      order.push(hit?.className ?? "none");
      el.remove();
    }
    return order;
  });
  expect(topmost).toEqual(["zun-applock-overlay", "zun-ps-drawer-backdrop", "zun-ps-backdrop", "zun-voice-backdrop", "zun-voice-pill"]);
});

for (const [width, stacked] of [
  [640, true],
  [641, false],
] as const) {
  test(`at ${width} px wide the QR layout is ${stacked ? "one centred column" : "side by side"}`, async ({ page }) => {
    await page.setViewportSize({ width, height: 700 });
    const seen = await page.evaluate(() => {
      const layout = document.createElement("div");
      layout.className = "zun-qr-layout";
      layout.style.width = "100%";
      layout.innerHTML = '<div class="zun-qr-wrap" style="width:120px;height:120px"></div><div>Отсканируйте код</div>';
      document.body.replaceChildren(layout);
      const [qr, text] = [...layout.children].map((child) => child.getBoundingClientRect());
      const middle = (r: DOMRect) => Math.round(r.left + r.width / 2);
      return { below: text!.top >= qr!.bottom, beside: text!.left >= qr!.right, centred: middle(qr!) === Math.round(innerWidth / 2) };
    });
    expect(seen).toEqual(stacked ? { below: true, beside: false, centred: true } : { below: false, beside: true, centred: false });
  });
}
