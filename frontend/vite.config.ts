import { defineConfig } from "vitest/config";
import preact from "@preact/preset-vite";

export default defineConfig({
  plugins: [preact()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    // The page is served from the binary's asset table: keep file names stable
    // enough to read, hashed so a stale cache can never mix two builds.
    sourcemap: false,
    modulePreload: { polyfill: false },
  },
  test: {
    include: ["core/**/*.test.ts", "ui/**/*.test.ts", "ui/**/*.test.tsx"],
    environment: "node",
    reporters: ["default"],
  },
});
