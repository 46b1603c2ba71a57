"""Choosing a file in the program's open dialog as a person does: its location typed in."""
import subprocess
import time


def xdotool(*args, check=True):
    return subprocess.run(["xdotool", *args], check=check, timeout=60, capture_output=True, text=True).stdout


def choose_in_open_dialog(path):
    """Waits for the open dialog and chooses `path` in it; False when no dialog came."""
    deadline = time.monotonic() + 60
    dialog = ""
    while not dialog and time.monotonic() < deadline:
        found = xdotool("search", "--name", "^Выбрать файлы$", check=False).split()
        dialog = found[0] if found else ""
        time.sleep(0.5)
    if not dialog:
        return False
    time.sleep(1)
    # No window manager runs here: the dialog is given the keyboard directly.
    xdotool("windowfocus", "--sync", dialog)
    xdotool("key", "ctrl+l")
    xdotool("type", "--delay", "20", path)
    time.sleep(1)
    xdotool("key", "Return")
    return True
