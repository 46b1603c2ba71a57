// The pictures and fonts the page serves under "/assets/": everything in
// frontend/assets as it lies, plus the shipped TrueType faces and their
// licences, taken from the pinned font packages so no font binary sits in git.
import { copyFileSync, existsSync, mkdirSync, readdirSync, rmSync, statSync } from "node:fs";
import { dirname, join, relative, sep } from "node:path";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";

const frontendRoot = join(dirname(fileURLToPath(import.meta.url)), "..");
export const assetsFolder = join(frontendRoot, "assets");

export interface PageAssetFile {
  /** Path under the page's origin, always beginning "/assets/". */
  readonly url: string;
  readonly source: string;
}

const FONT_FAMILIES = [
  { family: "Inter", pkg: "@expo-google-fonts/inter" },
  { family: "Literata", pkg: "@expo-google-fonts/literata" },
] as const;
const FONT_WEIGHTS = ["400Regular", "600SemiBold", "700Bold"] as const;

export function fontFiles(): PageAssetFile[] {
  const files: PageAssetFile[] = [];
  for (const { family, pkg } of FONT_FAMILIES) {
    const packageRoot = join(frontendRoot, "node_modules", pkg);
    for (const weight of FONT_WEIGHTS) {
      const name = `${family}_${weight}.ttf`;
      files.push({ url: `/assets/fonts/${name}`, source: join(packageRoot, weight, name) });
    }
    files.push({ url: `/assets/fonts/${family}-LICENSE.txt`, source: join(packageRoot, "LICENSE_FONT") });
  }
  return files;
}

function walk(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const full = join(folder, entry.name);
    return entry.isDirectory() ? walk(full) : entry.isFile() ? [full] : [];
  });
}

export function pictureFiles(): PageAssetFile[] {
  return walk(assetsFolder)
    .filter((full) => !full.endsWith(".md"))
    .map((full) => ({ url: "/assets/" + relative(assetsFolder, full).split(sep).join("/"), source: full }));
}

export function pageAssetFiles(): PageAssetFile[] {
  return [...pictureFiles(), ...fontFiles()].sort((a, b) => (a.url < b.url ? -1 : a.url > b.url ? 1 : 0));
}

// Vite leaves absolute URLs that name a public file untouched (no hashed
// copies), which keeps "/assets/..." in the style sheet and the page exactly as
// written; so the files are staged as the public folder, "assets/" inside it.
const stagedPublicRoot = join(frontendRoot, "node_modules", ".cache", "zun-page-public");

// Copies only what changed and removes what is gone, so a test run and a
// preview server that load the config at the same time never see a gap.
function stagePublicFolder(): string {
  const wanted = new Set<string>();
  for (const file of pageAssetFiles()) {
    const target = join(stagedPublicRoot, ...file.url.split("/"));
    wanted.add(target);
    const source = statSync(file.source);
    const staged = existsSync(target) ? statSync(target) : null;
    if (staged && staged.size === source.size && staged.mtimeMs >= source.mtimeMs) continue;
    mkdirSync(dirname(target), { recursive: true });
    copyFileSync(file.source, target);
  }
  if (existsSync(stagedPublicRoot)) {
    for (const stale of walk(stagedPublicRoot).filter((full) => !wanted.has(full))) rmSync(stale, { force: true });
  }
  return stagedPublicRoot;
}

/** Serves the page assets in development and copies them into the build. */
export function pageAssets(): Plugin {
  return {
    name: "zun-page-assets",
    config() {
      return { publicDir: stagePublicFolder() };
    },
  };
}
