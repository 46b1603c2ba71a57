"""A message from the agent to its row painted, one agent paired, beside the
floor: a plain row added to the bare window's page. Each run sends MESSAGES
messages one after another and keeps their median."""
import os
import statistics
import time

from benchlib.feed import message
from benchlib.launch import Driver, finish, floor_page, program_with_agents
from benchlib.page_probes import append_row, painted_after
from benchlib.pairs import alternate, ratio_row, runs

MESSAGES = int(os.environ.get("BENCH_MESSAGES", 15))
SETTLE_S = 2


def program(driver):
    started, paired = program_with_agents(driver, 1)
    conn = next(iter(paired.values()))
    try:
        time.sleep(SETTLE_S)
        times = []
        for n in range(MESSAGES):
            frame = message("painted", n)
            frame["text"] = f"Метка {n}-{time.time_ns()}: " + frame["text"]
            marker = frame["text"].split(":")[0]
            times.append(painted_after(driver, marker, lambda: driver.ask("send", conn=conn, frame=frame)))
            time.sleep(0.2)
        return statistics.median(times)
    finally:
        finish(driver, started)


def floor(driver):
    started = floor_page(driver)
    try:
        driver.until("document.getElementById('root') !== null", "the floor's page")
        time.sleep(SETTLE_S)
        times = []
        for n in range(MESSAGES):
            text = f"Метка {n}-{time.time_ns()}: " + message("painted", n)["text"]
            marker = text.split(":")[0]
            times.append(painted_after(driver, marker, lambda: driver.eval(append_row(text))))
            time.sleep(0.2)
        return statistics.median(times)
    finally:
        finish(driver, started)


def main():
    driver = Driver()
    try:
        ours, theirs = alternate(lambda: program(driver), lambda: floor(driver), runs(3))
    finally:
        driver.stop()
    ratio_row("a message from the agent to painted", ours, theirs, "ms", goal=2)


main()
