"""Steady use with two agents: each agent types and answers in turn, about
BENCH_PER_MINUTE messages a minute from both together, every fourth one a
picture of about 270 KB (a screenshot's size), for BENCH_MINUTES; the web
processes' memory is read every SAMPLE_S seconds. The figure is how fast
their private memory (what they share with no other process, so other
programs on the machine do not move it) grows per hour after the first
BENCH_WARMUP_MINUTES (a least-squares line through the least sample of each
two minutes, what stays once the collector has run), against a
goal of 20 MiB/h. Nothing reads the page while it runs: an inspector session
keeps what it was shown."""
import os
import time

from benchlib.feed import message
from benchlib.launch import Driver, finish, program_with_agents
from benchlib.pairs import plain_row, runs
from benchlib.process_memory import web_memory_kib
from benchlib.traffic import picture, send, settled, slope_per_hour

MINUTES = float(os.environ.get("BENCH_MINUTES", 15))
WARMUP_MINUTES = float(os.environ.get("BENCH_WARMUP_MINUTES", 5))
PER_MINUTE = float(os.environ.get("BENCH_PER_MINUTE", 40))
SAMPLE_S = float(os.environ.get("BENCH_SAMPLE_S", 20))
GOAL_MIB_PER_HOUR = 20


def one_run(driver):
    started, paired = program_with_agents(driver, 2)
    try:
        driver.ask("detach")
        devices = dict(paired)
        order = sorted(devices)
        interval = 60 / PER_MINUTE
        begin = time.monotonic()
        samples = []
        next_sample = begin
        n = 0
        while time.monotonic() - begin < MINUTES * 60:
            now = time.monotonic()
            if now >= next_sample:
                pss, rss, private = (kib / 1024 for kib in web_memory_kib(started.pid))
                samples.append((now - begin, private))
                if os.environ.get("BENCH_VERBOSE"):
                    print(f"   {now - begin:6.0f} s  web private {private:7.1f} MiB  PSS {pss:7.1f} MiB  RSS {rss:7.1f} MiB",
                          flush=True)
                next_sample += SAMPLE_S
            device = order[n % len(order)]
            send(driver, devices, device, {"t": "typing", "on": True})
            time.sleep(interval / 2)
            frame = picture(device, n) if n % 4 == 3 else message(device, n)
            send(driver, devices, device, frame)
            n += 1
            time.sleep(max(0.0, begin + n * interval - time.monotonic()))
        after_warmup = [sample for sample in samples if sample[0] >= WARMUP_MINUTES * 60]
        return slope_per_hour(settled(after_warmup)), samples[-1][1] - samples[0][1]
    finally:
        finish(None, started)


def main():
    driver = Driver()
    try:
        results = [one_run(driver) for _ in range(runs(1))]
    finally:
        driver.stop()
    plain_row(f"web process growth, two agents, {MINUTES:g} min", [r[0] for r in results], "MiB/h",
              goal=GOAL_MIB_PER_HOUR)
    plain_row("  its private memory from first to last", [r[1] for r in results], "MiB")


main()
