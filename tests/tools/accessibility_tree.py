#!/usr/bin/python3
"""Prints the accessibility tree of one running application as JSON, read from
the session's accessibility bus the way a screen reader reads it.

Usage: accessibility_tree.py APPLICATION-NAME [MAX-NODES]
Prints null when no such application is on the bus. Runs as its own process:
the AT-SPI client library can stall on events that arrive during a read, and a
reader that stalls is then simply ended and asked again.
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def text_of(node):
    text = node.get_text_iface()
    if text is None:
        return ""
    count = text.get_character_count()
    return text.get_text(0, count) if count > 0 else ""


def read(node, budget):
    count = node.get_child_count()
    out = {
        "role": node.get_role_name() or "",
        "name": node.get_name() or "",
        "description": node.get_description() or "",
        "attributes": dict(node.get_attributes() or {}),
        # Where the keyboard is: the deepest node with this state.
        "focused": bool(node.get_state_set().contains(Atspi.StateType.FOCUSED)),
        # A node with children holds their text as placeholders: only leaves give theirs.
        "text": text_of(node) if count <= 0 else "",
        "children": [],
    }
    for i in range(count):
        if budget[0] <= 0:
            break
        child = node.get_child_at_index(i)
        if child is None:
            continue
        budget[0] -= 1
        out["children"].append(read(child, budget))
    return out


def main():
    name = sys.argv[1]
    budget = [int(sys.argv[2]) if len(sys.argv) > 2 else 4000]
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == name:
            # The page changes between reads: every read asks the program, never a cache.
            app.set_cache_mask(Atspi.Cache.NONE)
            print(json.dumps(read(app, budget), ensure_ascii=False))
            return
    print("null")


main()
