#!/usr/bin/env python3
"""Writes the C++ asset table for the built page.

Each file of the page is pulled into the binary with the assembler's .incbin,
which keeps compile times flat however large the page grows. A digest of every
file is written beside it so that a changed file changes this source and the
compiler rebuilds it. The output is rewritten only when its text changes.

With --depfile it also lists every file and folder it read, so the build
runs it again only when the built page changed (a folder's time changes when
a file is added or removed).
"""
import argparse
import hashlib
import os
import sys

MIME = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".mjs": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".json": "application/json",
    ".png": "image/png",
    ".jpg": "image/jpeg",
    ".jpeg": "image/jpeg",
    ".webp": "image/webp",
    ".gif": "image/gif",
    ".svg": "image/svg+xml",
    ".ico": "image/x-icon",
    ".woff2": "font/woff2",
    ".woff": "font/woff",
    ".ttf": "font/ttf",
    ".otf": "font/otf",
    ".txt": "text/plain; charset=utf-8",
    ".wasm": "application/wasm",
}

STUB_PAGE = """<!doctype html>
<html lang="ru"><head><meta charset="UTF-8"><title>Zun Desktop</title></head>
<body><div id="root"></div></body></html>
"""


def collect(dist):
    files = []
    for folder, _, names in os.walk(dist):
        for name in names:
            full = os.path.join(folder, name)
            rel = "/" + os.path.relpath(full, dist).replace(os.sep, "/")
            files.append((rel, os.path.abspath(full)))
    files.sort()
    return files


def write_if_changed(path, text):
    """Leaves an unchanged file alone, so nothing that depends on it is rebuilt."""
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def depfile_path(path):
    return path.replace("\\", "\\\\").replace(" ", "\\ ").replace("#", "\\#").replace("$", "$$")


def write_depfile(depfile, out, inputs):
    text = depfile_path(os.path.abspath(out)) + ":"
    for path in inputs:
        text += " \\\n  " + depfile_path(path)
    with open(depfile, "w", encoding="utf-8") as f:
        f.write(text + "\n")


def watched_folders(dist):
    """The page's folders, or the nearest existing parent while there is no page yet."""
    if os.path.isdir(dist):
        return [os.path.abspath(folder) for folder, _, _ in os.walk(dist)]
    parent = os.path.dirname(os.path.abspath(dist))
    return [parent] if os.path.isdir(parent) and parent != os.path.dirname(parent) else []


def cxx_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--depfile")
    args = parser.parse_args()

    if os.path.isfile(os.path.join(args.dist, "index.html")):
        files = collect(args.dist)
    else:
        stub = os.path.join(os.path.dirname(os.path.abspath(args.out)), "stub-page", "index.html")
        write_if_changed(stub, STUB_PAGE)
        files = [("/index.html", stub)]

    lines = ['#include "shell/asset_table.hpp"', "", "// Generated from the built page; do not edit.", ""]
    entries = []
    for i, (path, full) in enumerate(files):
        with open(full, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        symbol = f"zun_asset_{i}"
        asm_path = full.replace("\\", "\\\\").replace('"', '\\"')
        lines.append(f"// {path} sha256 {digest}")
        lines.append(
            '__asm__(".section .rodata\\n.balign 16\\n'
            f'.globl {symbol}_begin\\n.hidden {symbol}_begin\\n{symbol}_begin:\\n'
            f'.incbin \\"{asm_path}\\"\\n'
            f'.globl {symbol}_end\\n.hidden {symbol}_end\\n{symbol}_end:\\n.byte 0\\n.previous");'
        )
        lines.append(f'extern "C" const unsigned char {symbol}_begin[];')
        lines.append(f'extern "C" const unsigned char {symbol}_end[];')
        ext = os.path.splitext(path)[1].lower()
        mime = MIME.get(ext, "application/octet-stream")
        entries.append(f"    {{{cxx_string(path)}, {cxx_string(mime)}, {symbol}_begin, {symbol}_end}},")

    lines += ["", "namespace zun {", "namespace {", "", "const AssetEntry kEntries[] = {"]
    lines += entries
    lines += ["};", "", "}  // namespace", "", "const std::span<const AssetEntry> kAssetTable(kEntries);", "", "}  // namespace zun", ""]
    text = "\n".join(lines)
    if args.depfile:
        write_depfile(args.depfile, args.out, [full for _, full in files] + watched_folders(args.dist))

    write_if_changed(args.out, text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
