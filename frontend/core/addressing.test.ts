import { describe, expect, it } from "vitest";
import { ADDRESSING_CASES, runAddressingCase } from "./addressing.cases";

// The same table runs in Chromium (e2e/addressing.test.ts): the two URL parsers differ.
describe("addressing", () => {
  it.each(ADDRESSING_CASES)("$fn($args) gives $expected", (testCase) => {
    expect(runAddressingCase(testCase)).toEqual(testCase.expected);
  });
});
