import { defineConfig } from "vitest/config";
import preact from "@preact/preset-vite";
import { blankPage } from "./build/blankPage.ts";
import { pageAssets } from "./build/pageAssets.ts";

export default defineConfig({
  plugins: [preact(), pageAssets(), blankPage()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    // The page is served from the binary's asset table: keep file names stable
    // enough to read, hashed so a stale cache can never mix two builds.
    sourcemap: false,
    // Tokens stay exactly as written (a minifier rewrites colours and spacing
    // inside custom properties, which inline styles and tests read back).
    cssMinify: false,
    modulePreload: { polyfill: false },
  },
  test: {
    include: ["core/**/*.test.ts", "ui/**/*.test.ts", "ui/**/*.test.tsx", "styles/**/*.test.ts", "build/**/*.test.ts"],
    environment: "node",
    setupFiles: ["testing/unmountRenderedTrees.ts"],
    reporters: ["default"],
    // No test here asserts a time; the limit only ends a test that hangs. The
    // default of 5 s is a time assertion in disguise: sealing a few megabytes
    // took longer than that on a machine running several builds at once.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
