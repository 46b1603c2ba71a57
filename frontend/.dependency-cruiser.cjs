// The page's modules form layers: a module never imports, even for types
// alone, a module that imports it back; and what ships never reaches the
// test support or the agent double.
module.exports = {
  forbidden: [
    {
      name: "no-circular",
      severity: "error",
      comment: "an import circle: move what both sides share into a lower module",
      from: {},
      to: { circular: true },
    },
    {
      name: "shipped-without-test-support",
      severity: "error",
      comment: "test support is imported by tests, never by the page itself",
      from: { path: "^(core|ui|styles)/", pathNot: ["\\.test\\.tsx?$", "/testing/"] },
      to: { path: ["^testing/", "/testing/", "tools/agent-double/"] },
    },
  ],
  options: {
    doNotFollow: { path: "node_modules" },
    exclude: { path: "^(dist|node_modules)/" },
    // Type-only imports count: a circle of types is still a circle to read.
    tsPreCompilationDeps: true,
    tsConfig: { fileName: "tsconfig.json" },
  },
};
