"""A message from the agent to its row painted, one agent paired, beside the
floor: a plain row added to the bare window's page. Each run sends MESSAGES
messages one after another and keeps their median.

The figure that decides is timed from where each side's message starts: the
agent's write to its connection (the double's log) for the program, the page
starting on the row for the floor. Timed from the harness's request, both
sides also carry the harness's own way there, which differs (an HTTP call and
a relay for the program, the inspector for the floor) and varies with the
machine's load; that figure is shown beside it."""
import os
import statistics
import time

from benchlib.feed import message
from benchlib.launch import Driver, finish, floor_page, program_with_agents
from benchlib.page_probes import append_row, painted_after
from benchlib.pairs import alternate, ratio_row, runs

MESSAGES = int(os.environ.get("BENCH_MESSAGES", 40))
SETTLE_S = 2


def written_at(driver, frame_id, since):
    """When the double wrote the frame to the program's connection (milliseconds since the epoch)."""
    for entry in reversed(driver.ask("log", t="msg", dir="out", since=since)):
        if (entry.get("frame") or {}).get("id") == frame_id:
            return entry["at"]
    raise SystemExit(f"the double never wrote {frame_id}")


def program(driver):
    started, paired = program_with_agents(driver, 1)
    conn = next(iter(paired.values()))
    try:
        time.sleep(SETTLE_S)
        from_start, from_request = [], []
        since = driver.ask("log")[-1]["seq"]
        for n in range(MESSAGES):
            frame = message("painted", n)
            frame["text"] = f"Метка {n}-{time.time_ns()}: " + frame["text"]
            marker = frame["text"].split(":")[0]
            from_request.append(painted_after(driver, marker, lambda: driver.ask("send", conn=conn, frame=frame)))
            from_start.append(driver.eval("window.__benchPainted") - written_at(driver, frame["id"], since))
            time.sleep(0.2)
        return statistics.median(from_start), statistics.median(from_request)
    finally:
        finish(driver, started)


def floor(driver):
    started = floor_page(driver)
    try:
        driver.until("document.getElementById('root') !== null", "the floor's page")
        time.sleep(SETTLE_S)
        from_start, from_request = [], []
        for n in range(MESSAGES):
            text = f"Метка {n}-{time.time_ns()}: " + message("painted", n)["text"]
            marker = text.split(":")[0]
            from_request.append(painted_after(driver, marker, lambda: driver.eval(append_row(text))))
            from_start.append(driver.eval("window.__benchPainted - window.__benchArrived"))
            time.sleep(0.2)
        return statistics.median(from_start), statistics.median(from_request)
    finally:
        finish(driver, started)


def main():
    driver = Driver()
    try:
        ours, theirs = alternate(lambda: program(driver), lambda: floor(driver), runs(4))
    finally:
        driver.stop()
    ratio_row("a message from the agent to painted", [o[0] for o in ours], [t[0] for t in theirs], "ms", goal=2)
    ratio_row("  the same from the harness's request", [o[1] for o in ours], [t[1] for t in theirs], "ms")


main()
