#!/usr/bin/python3
"""Prints the accessibility tree of one running application as JSON, read from
the session's accessibility bus the way a screen reader reads it.

Usage: accessibility_tree.py APPLICATION-NAME [MAX-NODES]
Prints null when no such application is on the bus.

The tree is read with plain AT-SPI calls over D-Bus, one answer per question,
and never through the AT-SPI client library: that library handles the
program's events (a state or the children changing) inside its own blocking
calls and, with nothing cached, asks the program again from there, which
deadlocks its D-Bus connection for good. A page that is still changing, as on
a loaded machine, then stalled every read. Nothing here listens to events and
nothing is cached: every read asks the program. It still runs as its own
process, so that a program that does not answer is simply ended with it.
"""
import json
import os
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

ACCESSIBLE = "org.a11y.atspi.Accessible"
TEXT = "org.a11y.atspi.Text"
REGISTRY = ("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")
NULL_PATH = "/org/a11y/atspi/null"
# One question to a program that does not answer in this time fails alone.
CALL_MS = 5000


def accessibility_bus():
    address = os.environ.get("AT_SPI_BUS_ADDRESS")
    if not address:
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                    GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, CALL_MS, None).unpack()[0]
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


class Node:
    """One accessible object: the program's bus name and the object's path."""

    def __init__(self, bus, ref):
        self.bus = bus
        self.name, self.path = ref

    def call(self, interface, method, args=None, reply="()"):
        return self.bus.call_sync(self.name, self.path, interface, method, args, GLib.VariantType(reply),
                                  Gio.DBusCallFlags.NONE, CALL_MS, None).unpack()

    def prop(self, interface, name):
        return self.call("org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (interface, name)), "(v)")[0]

    def child_count(self):
        return self.prop(ACCESSIBLE, "ChildCount")

    def child(self, index):
        ref = self.call(ACCESSIBLE, "GetChildAtIndex", GLib.Variant("(i)", (index,)), "((so))")[0]
        return None if ref[1] == NULL_PATH else Node(self.bus, ref)

    def role_name(self):
        # The client library's names for the standard roles, so that tests read "push button", "entry".
        role = self.call(ACCESSIBLE, "GetRole", reply="(u)")[0]
        if 0 < role < int(Atspi.Role.LAST_DEFINED) and role != int(Atspi.Role.EXTENDED):
            return Atspi.role_get_name(Atspi.Role(role))
        return self.call(ACCESSIBLE, "GetRoleName", reply="(s)")[0]

    def focused(self):
        low, high = (self.call(ACCESSIBLE, "GetState", reply="(au)")[0] + [0, 0])[:2]
        bit = int(Atspi.StateType.FOCUSED)
        return bool(((high << 32) | low) & (1 << bit))

    def text(self):
        if TEXT not in self.call(ACCESSIBLE, "GetInterfaces", reply="(as)")[0]:
            return ""
        count = self.prop(TEXT, "CharacterCount")
        return self.call(TEXT, "GetText", GLib.Variant("(ii)", (0, count)), "(s)")[0] if count > 0 else ""


def read(node, budget):
    count = node.child_count()
    out = {
        "role": node.role_name() or "",
        "name": node.prop(ACCESSIBLE, "Name") or "",
        "description": node.prop(ACCESSIBLE, "Description") or "",
        "attributes": dict(node.call(ACCESSIBLE, "GetAttributes", reply="(a{ss})")[0]),
        # Where the keyboard is: the deepest node with this state.
        "focused": node.focused(),
        # A node with children holds their text as placeholders: only leaves give theirs.
        "text": node.text() if count <= 0 else "",
        "children": [],
    }
    for i in range(count):
        if budget[0] <= 0:
            break
        child = node.child(i)
        if child is None:
            continue
        budget[0] -= 1
        out["children"].append(read(child, budget))
    return out


def main():
    name = sys.argv[1]
    budget = [int(sys.argv[2]) if len(sys.argv) > 2 else 4000]
    desktop = Node(accessibility_bus(), REGISTRY)
    for i in range(desktop.child_count()):
        app = desktop.child(i)
        if app is not None and app.prop(ACCESSIBLE, "Name") == name:
            print(json.dumps(read(app, budget), ensure_ascii=False))
            return
    print("null")


main()
