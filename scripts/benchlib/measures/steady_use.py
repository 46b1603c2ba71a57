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
import base64
import os
import random
import statistics
import struct
import time
import zlib

from benchlib.feed import message
from benchlib.launch import Driver, connections, finish, program_with_agents
from benchlib.pairs import plain_row, runs
from benchlib.process_memory import web_memory_kib

MINUTES = float(os.environ.get("BENCH_MINUTES", 15))
WARMUP_MINUTES = float(os.environ.get("BENCH_WARMUP_MINUTES", 5))
PER_MINUTE = float(os.environ.get("BENCH_PER_MINUTE", 40))
SAMPLE_S = float(os.environ.get("BENCH_SAMPLE_S", 20))
GOAL_MIB_PER_HOUR = 20


def png(width, height, seed):
    """A small picture whose pixels differ from every other one sent, so none is a cached copy."""
    rng = random.Random(seed)
    rows = b"".join(b"\x00" + bytes(rng.getrandbits(8) for _ in range(width * 3)) for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def picture(device, n):
    data = png(300, 300, f"{device}/{n}")
    return {"t": "image", "id": f"pic/{device}/{n}", "name": f"снимок-{n}.png", "mime": "image/png",
            "size": len(data), "data_b64": base64.b64encode(data).decode()}


def settled(samples, window_s=120):
    """The least of the samples in each window: what the page keeps once its collector has run.
    Between collections the script heap also holds garbage, tens of MiB at a time, and a line
    through every sample would follow where those spikes fall."""
    lows = {}
    for seconds, mib in samples:
        window = int(seconds // window_s)
        if window not in lows or mib < lows[window][1]:
            lows[window] = (seconds, mib)
    return [lows[window] for window in sorted(lows)]


def slope_per_hour(samples):
    """Least-squares growth of (seconds, MiB) samples, in MiB per hour."""
    xs = [s for s, _ in samples]
    ys = [m for _, m in samples]
    mean_x, mean_y = statistics.fmean(xs), statistics.fmean(ys)
    spread = sum((x - mean_x) ** 2 for x in xs)
    return 3600 * sum((x - mean_x) * (y - mean_y) for x, y in zip(xs, ys)) / spread if spread else 0.0


def send(driver, devices, device, frame):
    conn = devices.get(device)
    if conn is None:
        return
    try:
        driver.ask("send", conn=conn, frame=frame)
    except RuntimeError:
        devices.update(connections(driver))  # a reconnect gave the agent a new connection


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
