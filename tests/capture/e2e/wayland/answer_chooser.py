#!/usr/bin/python3
# Answers the desktop's screen-sharing dialog the way a screen-reader user does, through
# the accessibility tree: selects the list item naming the window, then presses Share.
# Keeps watching until killed; appends one line to LOG for every dialog it answered.
#   answer_chooser.py WINDOW_TITLE LOG
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

title, log = sys.argv[1], sys.argv[2]


def find(node, test, depth=0):
    if node is None or depth > 30:
        return None
    try:
        if test(node):
            return node
        for i in range(node.get_child_count()):
            found = find(node.get_child_at_index(i), test, depth + 1)
            if found:
                return found
    except gi.repository.GLib.Error:
        return None
    return None


def role(node):
    return node.get_role_name()


def chooser():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == "xdg-desktop-portal-gnome":
            for j in range(app.get_child_count()):
                frame = app.get_child_at_index(j)
                states = frame.get_state_set()
                if frame is not None and states.contains(Atspi.StateType.VISIBLE):
                    return frame
    return None


def answer(frame):
    item = find(frame, lambda n: role(n) in ("list item", "table cell", "label")
                and title in (n.get_name() or ""))
    if item is None:
        return False
    # The item, or the row that holds it, is a child of the list that selects.
    row = item
    while row is not None and role(row) != "list item":
        row = row.get_parent()
    row = row or item
    parent = row.get_parent()
    selection = parent.get_selection_iface() if parent else None
    if selection is None:
        return False
    selection.select_child(row.get_index_in_parent())
    time.sleep(0.3)
    button = find(frame, lambda n: role(n) == "push button" and "Share" in (n.get_name() or ""))
    if button is None:
        return False
    actions = button.get_action_iface()
    if actions is None:
        return False
    actions.do_action(0)
    return True


answered = set()
while True:
    frame = chooser()
    if frame is not None and hash(frame) not in answered and answer(frame):
        answered.add(hash(frame))
        with open(log, "a") as out:
            out.write("answered %s\n" % time.time())
        time.sleep(2)
    time.sleep(0.3)
