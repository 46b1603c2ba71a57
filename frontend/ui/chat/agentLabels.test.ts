import { describe, expect, it } from "vitest";
import { agentInitials, transportLabel, type TransportBadge } from "./agentLabels";

describe("agentInitials", () => {
  it.each<[string, string]>([
    ["", "ZN"],
    ["   ", "ZN"],
    ["·_-", "ZN"],
    ["hermes", "HE"],
    ["  ассистент  ", "АС"],
    ["x", "X"],
    ["code_helper", "CH"],
    ["Mail · Bot", "MB"],
    ["home-lab server three", "HL"],
    ["dev\t\nbox", "DB"],
    ["__left", "LE"],
    ["𝒜𝒷c", "𝒜𝒷"],
  ])("%j -> %s", (name, expected) => {
    expect(agentInitials(name)).toBe(expected);
  });
});

describe("transportLabel", () => {
  it.each<[string, number | undefined, TransportBadge]>([
    ["lan", 12.4, { label: "LAN 12 мс", tone: "ok" }],
    ["lan", undefined, { label: "LAN", tone: "ok" }],
    ["relay-ru", 80.5, { label: "Relay RU · 81 мс", tone: "accent" }],
    ["relay-ru", undefined, { label: "Relay RU", tone: "accent" }],
    ["relay-se", 41.6, { label: "Relay SE · 42 мс", tone: "caution" }],
    ["relay-se", undefined, { label: "Relay SE", tone: "caution" }],
    ["relay-se", 0, { label: "Relay SE · 0 мс", tone: "caution" }],
    ["lan", Number.NaN, { label: "LAN", tone: "ok" }],
    ["offline", 30, { label: "Оффлайн", tone: "offline" }],
    ["carrier-pigeon", 30, { label: "Оффлайн", tone: "offline" }],
  ])("%s with %s ms", (transport, latency, expected) => {
    expect(transportLabel(transport, latency)).toEqual(expected);
  });
});
