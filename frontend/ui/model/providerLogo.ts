// Which logo picture stands for a provider, and what shows when it is missing.

export const PROVIDER_LOGOS = Object.freeze([
  "anthropic",
  "claude",
  "deepseek",
  "gemini",
  "minimax",
  "ollama",
  "openai",
  "qwen",
  "vllm",
] as const);

export type ProviderLogoName = (typeof PROVIDER_LOGOS)[number];

// Providers are often named after a reseller or a model family: the first
// rule whose word the name contains picks the logo.
const LOGO_RULES: readonly { words: readonly string[]; logo: ProviderLogoName }[] = [
  { words: ["openai", "gpt", "codex"], logo: "openai" },
  { words: ["anthropic", "claude"], logo: "anthropic" },
  { words: ["gemini", "google", "vertex"], logo: "gemini" },
  { words: ["deepseek"], logo: "deepseek" },
  { words: ["qwen", "alibaba", "dashscope"], logo: "qwen" },
  { words: ["ollama"], logo: "ollama" },
  { words: ["vllm"], logo: "vllm" },
  { words: ["minimax"], logo: "minimax" },
];

const logoPath = (name: string) => `/assets/providers/${name}.png`;

export function providerLogoPath(provider: string): string {
  const name = provider.trim().toLowerCase();
  if ((PROVIDER_LOGOS as readonly string[]).includes(name)) return logoPath(name);
  const rule = LOGO_RULES.find(({ words }) => words.some((word) => name.includes(word)));
  if (rule) return logoPath(rule.logo);
  // Only these characters reach the path, so a provider name can never
  // leave the logo folder.
  return logoPath(name.replace(/[^a-z0-9_-]/g, "") || "openai");
}

/** Shown in place of a logo that failed to load. */
export function providerInitials(provider: string): string {
  const name = provider.trim();
  return name ? Array.from(name).slice(0, 2).join("").toUpperCase() : "AI";
}
