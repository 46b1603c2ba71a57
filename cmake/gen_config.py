#!/usr/bin/env python3
"""Writes the compiled-in application settings and access policy.

Reads the configuration document and the access-policy document under config/,
checks the values the program relies on, and writes one C++ source. The
output is rewritten only when its text changes.
"""
import argparse
import base64
import json
import os
import sys

WINDOW_KEYS = {
    "label": ("label", str, None), "url": ("url", str, "index.html"), "title": ("title", str, ""),
    "width": ("width", int, 800), "height": ("height", int, 600),
    "minWidth": ("min_width", int, 0), "minHeight": ("min_height", int, 0),
    "visible": ("visible", bool, True), "decorations": ("decorations", bool, True),
    "transparent": ("transparent", bool, False), "alwaysOnTop": ("always_on_top", bool, False),
    "skipTaskbar": ("skip_taskbar", bool, False), "resizable": ("resizable", bool, True),
    "center": ("center", bool, False),
}


def fail(text):
    sys.exit(f"gen_config: {text}")


def cxx_bytes(data):
    # Octal escapes are never greedy, so any byte may follow any other.
    out = []
    for b in data:
        c = chr(b)
        if c == '"' or c == "\\":
            out.append("\\" + c)
        elif 32 <= b < 127 and c != "?":
            out.append(c)
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


def view(data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    return f"std::string_view({cxx_bytes(data)}, {len(data)})"


def cxx_bool(v):
    return "true" if v else "false"


def check_pubkey(text):
    try:
        decoded = base64.b64decode(text + "=" * (-len(text) % 4), validate=True)
    except Exception as e:  # noqa: BLE001
        fail(f"updater pubkey is not base64: {e}")
    lines = decoded.split(b"\n")
    if len(decoded) != 114 or len(lines) != 3 or lines[2] != b"" or len(lines[0]) != 56 or len(lines[1]) != 56:
        fail("updater pubkey is not a two-line minisign public key")
    key = base64.b64decode(lines[1])
    if len(key) != 42 or key[:2] != b"Ed":
        fail("updater pubkey does not hold an Ed25519 minisign key")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--config", required=True)
    parser.add_argument("--policy", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    with open(args.config, "rb") as f:
        document = f.read()
    config = json.loads(document)
    with open(args.policy, "r", encoding="utf-8") as f:
        policy = json.load(f)
    base = os.path.dirname(os.path.abspath(args.config))

    windows = config["app"]["windows"]
    labels = [w.get("label") for w in windows]
    if labels != ["main", "quick-launcher"]:
        fail(f"expected the windows main and quick-launcher, found {labels}")
    for w in windows:
        for key in w:
            if key not in WINDOW_KEYS:
                fail(f"unknown window key {key}")
    updater = config["plugins"]["updater"]
    check_pubkey(updater["pubkey"])
    icons = config["bundle"]["icon"]
    with open(os.path.join(base, icons[0]), "rb") as f:
        default_icon = f.read()
    if default_icon[:8] != b"\x89PNG\r\n\x1a\n" or default_icon[16:24] != (32).to_bytes(4, "big") * 2 \
            or default_icon[24] != 8 or default_icon[25] != 6:
        fail(f"{icons[0]} must be a 32x32 8-bit RGBA PNG")

    operations = policy["operations"]
    if operations != sorted(set(operations)):
        fail("access policy operations must be sorted and unique")
    # The default set's windows, then each narrower grant's: (operation, index of its windows).
    window_sets = [policy["windows"]]
    entries = [(op, 0) for op in operations]
    for grant in policy.get("grants", []):
        if grant["operations"] != sorted(set(grant["operations"])):
            fail("a grant's operations must be sorted and unique")
        window_sets.append(grant["windows"])
        entries += [(op, len(window_sets) - 1) for op in grant["operations"]]
    entries.sort()
    keys = [op for op, _ in entries]
    if len(keys) != len(set(keys)):
        fail("an operation is granted twice")
    for op in keys:
        if not op.startswith("plugin:") or "|" not in op:
            fail(f"bad operation {op}")
    for granted in window_sets:
        for label in granted:
            if label not in labels:
                fail(f"access policy names an unknown window {label}")

    lines = ['#include "shell/app_config.hpp"', "", "// Generated from config/; do not edit.", "",
             "namespace zun {", "namespace {", ""]
    lines.append("constexpr WindowConfig kWindows[] = {")
    for w in windows:
        fields = []
        for key, (name, kind, default) in WINDOW_KEYS.items():
            value = w.get(key, default)
            if kind is str:
                fields.append(f".{name} = {view(value)}")
            elif kind is bool:
                fields.append(f".{name} = {cxx_bool(value)}")
            else:
                fields.append(f".{name} = {int(value)}")
        lines.append("    {" + ", ".join(fields) + "},")
    lines.append("};")

    def array(name, values):
        lines.append(f"constexpr std::string_view {name}[] = {{" + ", ".join(view(v) for v in values) + "};")

    array("kIcons", icons)
    array("kSchemes", config["plugins"]["deep-link"]["desktop"]["schemes"])
    array("kEndpoints", updater["endpoints"])
    for index, granted in enumerate(window_sets):
        array(f"kPolicyWindows{index}", granted)
    lines.append("constexpr AccessEntry kAccessEntries[] = {")
    local = cxx_bool(policy.get("context") == "local")
    for op, index in entries:
        lines.append(f"    {{{view(op)}, kPolicyWindows{index}, {local}}},")
    lines.append("};")
    lines += ["", "}  // namespace", ""]
    lines.append(f"const std::string_view kConfigDocument = {view(document)};")
    lines.append("const ApplicationSettings kApplicationSettings{")
    lines.append(f"    .product_name = {view(config['productName'])},")
    lines.append(f"    .version = {view(config['version'])},")
    lines.append(f"    .identifier = {view(config['identifier'])},")
    lines.append('    .package_name = "zun-desktop",')
    lines.append("    .windows = kWindows,")
    lines.append(f"    .csp = {view(config['app']['security']['csp'])},")
    lines.append(f"    .frontend_dist = {view(config['build']['frontendDist'])},")
    lines.append(f"    .dev_url = {view(config['build']['devUrl'])},")
    lines.append("    .bundle_icons = kIcons,")
    lines.append("    .deep_link_schemes = kSchemes,")
    lines.append(f"    .updater_active = {cxx_bool(updater.get('active', False))},")
    lines.append("    .updater_endpoints = kEndpoints,")
    lines.append(f"    .updater_pubkey = {view(updater['pubkey'])},")
    lines.append(f"    .default_icon_png = {view(default_icon)},")
    lines.append("};")
    lines.append("const std::span<const AccessEntry> kUiAccessPolicy = kAccessEntries;")
    lines += ["", "}  // namespace zun", ""]
    text = "\n".join(lines)

    try:
        with open(args.out, "r", encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
