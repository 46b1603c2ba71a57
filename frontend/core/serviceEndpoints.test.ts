import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { UPDATE_MANIFEST_URL as CATALOGUE_MANIFEST_URL } from "./catalogues";
import { MAKER_WEB_ORIGIN, UPDATE_MANIFEST_URL, WEB_CONNECT_LINK_PREFIX } from "./serviceEndpoints";

// The native updater reads its endpoint from the configuration; the page names the same
// manifest in its settings and accepts web connect links from the same host.
const configuration = JSON.parse(
  readFileSync(new URL("../../config/zun.conf.json", import.meta.url), "utf8"),
) as { plugins: { updater: { endpoints: string[] } } };

describe("service endpoints follow the configuration", () => {
  const [endpoint] = configuration.plugins.updater.endpoints;

  it("names the updater's endpoint as the update manifest", () => {
    expect(UPDATE_MANIFEST_URL).toBe(endpoint);
    expect(CATALOGUE_MANIFEST_URL).toBe(endpoint);
  });

  it("puts the web connect link on the updater's host", () => {
    expect(new URL(endpoint ?? "").origin).toBe(MAKER_WEB_ORIGIN);
    expect(WEB_CONNECT_LINK_PREFIX).toBe(`${MAKER_WEB_ORIGIN}/connect?`);
  });
});
