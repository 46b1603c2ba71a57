"""One agent with a conversation of 5,000 messages, arriving as one history
frame, beside the floor: the same number of plain rows in the bare window.
  --memory     process-tree PSS once the conversation is shown
  --history    the history frame sent to its newest row painted (no floor)
  --scrolling  frame intervals while the list scrolls up: median, p95, max"""
import os
import statistics
import sys
import time

from benchlib.feed import history_frame, prepared_send
from benchlib.launch import Driver, finish, floor_page, program_with_agents
from benchlib.page_probes import painted_after, scrolled
from benchlib.pairs import alternate, plain_row, ratio_row, runs
from benchlib.process_memory import tree_memory_kib

MEASURE = sys.argv[1] if len(sys.argv) > 1 else "--memory"
ROWS = int(os.environ.get("BENCH_ROWS", 5000))
SETTLE_S = 3
PROGRAM_LIST = "document.querySelector('.zun-chat-stream')"
FLOOR_LIST = "document.getElementById('root')"


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def frame_figures(intervals):
    return statistics.median(intervals), percentile(intervals, 0.95), max(intervals)


def program(driver):
    started, paired = program_with_agents(driver, 1)
    try:
        frame = history_frame(driver, ROWS)
        newest = frame["messages"][-1]["text"].split(":")[0]
        conn = next(iter(paired.values()))
        shown = painted_after(driver, newest, prepared_send(driver, conn, frame))
        if MEASURE == "--history":
            # Also from when the agent wrote the frame: the double's reading of its control
            # request and its sealing are no part of the program's work either.
            written = driver.ask("log", t="history", dir="out")[-1]["at"]
            return shown, driver.eval("window.__benchPainted") - written
        time.sleep(SETTLE_S)
        if MEASURE == "--scrolling":
            return frame_figures(scrolled(driver, PROGRAM_LIST))
        driver.ask("detach")
        time.sleep(SETTLE_S)
        return tree_memory_kib(started.pid)[0] / 1024
    finally:
        finish(driver, started)


def floor(driver):
    started = floor_page(driver if MEASURE == "--scrolling" else None, "--rows", str(ROWS))
    try:
        time.sleep(SETTLE_S)
        if MEASURE == "--scrolling":
            driver.until(f"{FLOOR_LIST}?.childElementCount === {ROWS}", "the rows")
            return frame_figures(scrolled(driver, FLOOR_LIST))
        return tree_memory_kib(started.pid)[0] / 1024
    finally:
        finish(driver if MEASURE == "--scrolling" else None, started)


def main():
    driver = Driver()
    try:
        if MEASURE == "--history":
            figures = [program(driver) for _ in range(runs(3))]
            plain_row(f"a {ROWS}-row history frame to painted", [f[0] for f in figures], "ms", goal=500)
            plain_row("  the same from the agent's write", [f[1] for f in figures], "ms", goal=500)
            return
        ours, theirs = alternate(lambda: program(driver), lambda: floor(driver), runs(3))
    finally:
        driver.stop()
    if MEASURE == "--memory":
        ratio_row(f"PSS, one conversation of {ROWS} messages", ours, theirs, "MiB", goal=1.6)
        return
    for i, name in enumerate(("median", "p95", "max")):
        goal = 1.2 if name == "p95" else None
        ratio_row(f"scrolling {ROWS} messages: frame interval {name}", [o[i] for o in ours], [t[i] for t in theirs],
                  "ms", goal=goal)
    worst = max(o[2] for o in ours)
    print(f"{'  longest frame of the program':<44} {worst:8.1f} ms  goal <= 100 ms: "
          f"{'holds' if worst <= 100 else 'missed'}", flush=True)


main()
