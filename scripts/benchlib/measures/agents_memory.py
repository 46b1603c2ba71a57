"""Memory of the whole process tree with ten agents paired and 500 messages
from each in the main window, beside the floor: as many plain rows as the window
holds (one agent's 500) in the bare window."""
import os
import time

from benchlib.feed import feed_messages
from benchlib.launch import Driver, finish, floor_page, program_with_agents
from benchlib.pairs import alternate, ratio_row, runs
from benchlib.process_memory import tree_memory_kib

AGENTS = 10
MESSAGES = int(os.environ.get("BENCH_MESSAGES", 500))
SETTLE_S = 3


def program(driver):
    started, paired = program_with_agents(driver, AGENTS)
    try:
        feed_messages(driver, sorted(paired), MESSAGES)
        time.sleep(SETTLE_S)
        driver.ask("detach")
        time.sleep(SETTLE_S)
        return tree_memory_kib(started.pid)[0] / 1024
    finally:
        finish(None, started)


def floor():
    started = floor_page(None, "--rows", str(MESSAGES))
    try:
        time.sleep(2 * SETTLE_S)
        return tree_memory_kib(started.pid)[0] / 1024
    finally:
        started.stop()


def main():
    driver = Driver()
    try:
        ours, theirs = alternate(lambda: program(driver), floor, runs(2))
    finally:
        driver.stop()
    ratio_row(f"PSS, {AGENTS} agents x {MESSAGES} messages", ours, theirs, "MiB", goal=1.6)


main()
