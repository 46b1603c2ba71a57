"""Start-up of the program with its real page beside the floor, a bare
WebKitGTK window whose page renders one line, each on a fresh HOME:
  --first-paint   exec to the first picture on the X screen (pixels read back)
  --first-script  exec to the page's first script (a mark the page posts)
  --memory        process-tree PSS 5 s after exec
One warm-up start of each fills the disk cache before counting."""
import sys
import time

from benchlib.launch import FLOOR, PROGRAM, Started
from benchlib.pairs import alternate, ratio_row, runs
from benchlib.process_memory import tree_memory_kib

MEASURE = sys.argv[1] if len(sys.argv) > 1 else "--first-paint"
MEMORY_AFTER_S = 5.0


def measure(argv):
    def run():
        started = Started(argv)
        try:
            if MEASURE == "--first-paint":
                from benchlib.screen import Screen
                return Screen().first_picture(started.started, started.proc) * 1000
            if MEASURE == "--first-script":
                return started.wait_for("script") * 1000
            started.wait_for("frame")
            time.sleep(max(0.0, started.started + MEMORY_AFTER_S - time.monotonic()))
            return tree_memory_kib(started.pid)[0] / 1024
        finally:
            started.stop()
    return run


def main():
    measure(PROGRAM)()
    measure(FLOOR)()
    ours, theirs = alternate(measure(PROGRAM), measure(FLOOR), runs(5))
    if MEASURE == "--first-paint":
        ratio_row("exec to first picture on the X screen", ours, theirs, "ms", goal=1.3)
    elif MEASURE == "--first-script":
        ratio_row("exec to the page's first script", ours, theirs, "ms")
    else:
        ratio_row("process-tree PSS 5 s after start", ours, theirs, "MiB", goal=1.25)


main()
