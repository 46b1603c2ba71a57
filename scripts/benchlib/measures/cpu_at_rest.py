"""CPU at rest of the whole process tree, one agent paired, beside the floor.
Without arguments the composer is left unfocused and the floor is the trivial
page; with --focused the composer has the focus (its caret blinks) and the
floor's page has a focused text field. A window manager gives the windows the
keyboard focus a desktop would. Both sides run with the inspector server the
program needs for setting the focus: the server and the listing of pages it
keeps do work of their own at rest, which left out of the floor alone would
count as the program's."""
import subprocess
import sys
import time

from benchlib.launch import Driver, finish, floor_page, program_with_agents
from benchlib.pairs import alternate, ratio_row, runs
from benchlib.process_memory import cpu_percent_over

FOCUSED = "--focused" in sys.argv
SECONDS = float(__import__("os").environ.get("BENCH_SECONDS", 20 if FOCUSED else 30))
SETTLE_S = 3

COMPOSER = "document.querySelector('.zun-composer textarea')"


def program(driver):
    started, _ = program_with_agents(driver, 1)
    try:
        if FOCUSED:
            driver.until(f"({COMPOSER}?.focus(), document.activeElement === {COMPOSER})", "the composer focused")
        else:
            # As a person leaves the message field: a press on nothing (a message's
            # text, say). A bare blur is the keyboard falling on nothing, which the
            # window hands straight back to the field, caret and all.
            driver.until("(window.dispatchEvent(new MouseEvent('mousedown')), document.activeElement?.blur(),"
                         " window.dispatchEvent(new MouseEvent('mouseup')), document.activeElement === document.body)",
                         "nothing focused")
            time.sleep(1)
            driver.until("document.activeElement === document.body", "nothing focused a second later")
        driver.ask("detach")  # an attached inspector has work of its own
        time.sleep(SETTLE_S)
        return cpu_percent_over(started.pid, SECONDS, time.sleep)[0]
    finally:
        finish(None, started)


def floor(driver):
    started = floor_page(driver, *(["--focused-field"] if FOCUSED else []))
    try:
        time.sleep(SETTLE_S)
        return cpu_percent_over(started.pid, SECONDS, time.sleep)[0]
    finally:
        started.stop()


def main():
    window_manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    driver = Driver()
    try:
        ours, theirs = alternate(lambda: program(driver), lambda: floor(driver), runs(3))
    finally:
        driver.stop()
        window_manager.terminate()
    what = "composer focused vs focused field" if FOCUSED else "composer unfocused vs trivial page"
    ratio_row(f"CPU at rest {SECONDS:.0f} s, {what}", ours, theirs, "%", goal=2, fmt="8.2f")


main()
