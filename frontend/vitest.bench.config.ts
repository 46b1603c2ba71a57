import { defineConfig } from "vitest/config";

// Benchmarks print their figures and assert nothing about time; `make bench`
// runs them, the unit tests never do.
export default defineConfig({
  test: {
    include: ["bench/**/*.bench.ts"],
    environment: "node",
    testTimeout: 600_000,
  },
});
