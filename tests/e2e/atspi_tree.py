#!/usr/bin/python3
# Prints, one JSON object a line, what a screen reader finds of the application
# named in argv[1] on the accessibility bus: each named object's role and name.
# With --text, also each object that offers text, with that text.
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

with_text = "--text" in sys.argv[2:]


def text_of(node):
    text = node.get_text_iface()
    if text is None:
        return ""
    return Atspi.Text.get_text(text, 0, Atspi.Text.get_character_count(text))


def walk(node, depth):
    # The page's hidden parts are not in the tree at all.
    if node is None or depth > 60:
        return
    name = node.get_name()
    entry = {"role": node.get_role_name(), "name": name}
    if with_text:
        entry["text"] = text_of(node)
    if name or entry.get("text"):
        print(json.dumps(entry, ensure_ascii=False))
    for i in range(node.get_child_count()):
        walk(node.get_child_at_index(i), depth + 1)


desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    application = desktop.get_child_at_index(i)
    if application is not None and application.get_name() == sys.argv[1]:
        walk(application, 0)
