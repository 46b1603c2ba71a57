"""A message the person types while an agent sends 40 pictures of 4 MB, from
the Enter key to the agent's receipt, beside the same message typed with
nothing arriving. Each run types TYPED messages a second or two apart while
the pictures come in and keeps their median."""
import base64
import json
import os
import struct
import subprocess
import threading
import time
import zlib

from benchlib.feed import control_post
from benchlib.launch import Driver, finish, program_with_agents
from benchlib.pairs import alternate, ratio_row, runs

PICTURES = int(os.environ.get("BENCH_PICTURES", 40))
PER_SECOND = float(os.environ.get("BENCH_PICTURES_PER_SECOND", 4))
TYPED = 3
COMPOSER = "document.querySelector('.zun-composer-textarea')"


def noise_png(side=1024):
    """About 4 MB of PNG that does not compress: every pixel random."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + os.urandom(side * 4) for _ in range(side))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))


PICTURE = base64.b64encode(noise_png()).decode()


def xdotool(*args):
    return subprocess.run(["xdotool", *args], check=True, timeout=60, capture_output=True, text=True).stdout


def flood_pictures(driver, conn):
    control_post(driver, "/flood", {"count": PICTURES, "perSecond": PER_SECOND, "conn": conn,
                                    "image": {"mime": "image/png", "name": "noise.png", "data_b64": PICTURE}}, 600)()


def received_at(driver, marker, since, deadline_s=180):
    """When the double received the person's message holding `marker` (ms since the epoch)."""
    end = time.monotonic() + deadline_s
    while time.monotonic() < end:
        for entry in driver.ask("log", t="msg", dir="in", since=since):
            if marker in json.dumps(entry.get("frame") or {}, ensure_ascii=False):
                return entry["at"]
        time.sleep(0.05)
    raise SystemExit(f"the typed message {marker} never reached the agent; the window showed:\n{driver.shown_text()}")


def typed_to_agent(driver, n):
    """Types a message in the composer as a person does and sends it with Enter; ms until the agent has it."""
    # Only what the agent received: the whole log carries every picture.
    received = driver.ask("log", t="msg", dir="in")
    since = received[-1]["seq"] if received else 0
    # Letters of the keyboard's own map: xdotool types others by remapping a spare key for each, and a
    # window that reads the key after the map moved on sees another letter or none.
    marker = f"typed {n}-{time.time_ns()}"
    xdotool("type", "--delay", "15", marker)
    pressed = time.time() * 1000
    xdotool("key", "Return")
    return received_at(driver, marker, since) - pressed


def run(driver, pictures):
    driver.ask("reset")
    started, paired = program_with_agents(driver, 1)
    try:
        conn = next(iter(paired.values()))
        window = xdotool("search", "--onlyvisible", "--name", "^Zun Desktop$").split()[0]
        # No window manager runs here: the window is given the keyboard directly.
        xdotool("windowfocus", "--sync", window)
        driver.eval(f"{COMPOSER}.focus(), true")
        time.sleep(2)
        flood = threading.Thread(target=flood_pictures, args=(driver, conn)) if pictures else None
        if flood:
            flood.start()
        times = []
        for n in range(TYPED):
            time.sleep(1.5)
            times.append(typed_to_agent(driver, n))
        if flood:
            flood.join()
        times.sort()
        return times[len(times) // 2]
    finally:
        finish(driver, started)


def main():
    driver = Driver()
    try:
        ours, theirs = alternate(lambda: run(driver, True), lambda: run(driver, False), runs(3))
    finally:
        driver.stop()
    ratio_row(f"typed to the agent, {PICTURES} pictures of 4 MB arriving", ours, theirs, "ms", goal=2)


main()
