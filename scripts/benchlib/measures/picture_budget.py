"""The web process's peak with 200 pictures of 4000 x 4000 (each a few kilobytes,
64 MB decoded, each within the per-picture limit) arriving in one conversation and
scrolled from the newest to the first and back, beside the same stream with a line
of text in place of each picture."""
import base64
import os
import struct
import subprocess
import time
import zlib

from benchlib.launch import Driver, connections, finish, program_with_agents
from benchlib.pairs import alternate, ratio_row, runs
from benchlib.process_memory import web_status_mib

PICTURES = int(os.environ.get("BENCH_PICTURES", 200))
SIDE = 4000
STREAM = "document.querySelector('.zun-chat-stream')"


def square_png(side):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    row = b"\0" + b"\xff" * ((side + 7) // 8)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 1, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * side, 9)) + chunk(b"IEND", b""))


def frame(n, pictures):
    if not pictures:
        return {"t": "msg", "id": f"pic-{n}", "role": "assistant", "text": f"Картинка {n} словами", "ts": int(time.time())}
    return {"t": "image", "id": f"pic-{n}", "name": f"square-{n}.png", "mime": "image/png",
            "data_b64": base64.b64encode(square_png(SIDE)).decode()}


def in_page(n):
    return f"!!document.querySelector('[data-message-id=\"pic-{n}\"]')"


def shown(n, pictures):
    if not pictures:
        return in_page(n)
    img = f"document.querySelector('[data-message-id=\"pic-{n}\"] img')"
    return f"(() => {{ const img = {img}; return !!img && img.complete && img.naturalWidth > 0; }})()"


def send_in_rounds(driver, device, pictures, round_size=5):
    """The frames in small rounds, each taken into the stream before the next goes: a page
    that falls far behind misses its keep-alive and reconnects, and a frame lost with a
    dropped connection goes again on the agent's new one. The stream follows the newest
    message, so a round's rows are in the page once it took them."""
    for first in range(0, PICTURES, round_size):
        wanted = range(first, min(first + round_size, PICTURES))
        for _ in range(4):
            conn = connections(driver).get(device)
            for n in wanted:
                if conn is not None and driver.eval(in_page(n)) is not True:
                    driver.ask("send", conn=conn, frame=frame(n, pictures))
            end = time.monotonic() + 30
            while time.monotonic() < end and not all(driver.eval(in_page(n)) is True for n in wanted):
                time.sleep(0.2)
            if all(driver.eval(in_page(n)) is True for n in wanted):
                break
        else:
            raise SystemExit(f"the stream never took rows {wanted.start}-{wanted.stop - 1}; it showed:\n{driver.shown_text()}")


def turn_wheel(at, clicks, up):
    """Turns the mouse wheel `clicks` times with the pointer at `at` in the window, as a person does."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Zun Desktop$"],
                           capture_output=True, text=True, timeout=30).stdout.split()
    if not found:
        raise SystemExit("no window named Zun Desktop to scroll")
    subprocess.run(["xdotool", "mousemove", "--window", found[0], str(at[0]), str(at[1]),
                    "click", "--repeat", str(clicks), "--delay", "15", "4" if up else "5"], check=True, timeout=60)


def scroll_until(driver, expression, to_top):
    """Turns the wheel over the stream, ten clicks at a time, until `expression` holds."""
    centre = driver.eval(f"(() => {{ const r = {STREAM}.getBoundingClientRect();"
                         " return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]; })()")
    end = time.monotonic() + 300
    while time.monotonic() < end:
        if driver.eval(expression) is True:
            return
        turn_wheel(centre, 10, to_top)
    rows = driver.eval("[...document.querySelectorAll('.zun-msg-row')].map((r) => r.dataset.messageId + ':' + "
                       "(r.querySelector('img')?.src.slice(0, 10) ?? r.textContent.slice(0, 40))).join(' | ')")
    raise SystemExit(f"the stream never showed {expression}; it holds: {rows}")


def run(driver, pictures):
    # The double keeps what it sent as the conversation's history: without a fresh one the
    # next run would start with this run's pictures (or words) already in its stream.
    driver.ask("reset")
    started, paired = program_with_agents(driver, 1)
    try:
        send_in_rounds(driver, next(iter(paired)), pictures)
        driver.until(shown(PICTURES - 1, pictures), "the last row", 300)
        scroll_until(driver, shown(0, pictures), to_top=True)
        scroll_until(driver, shown(PICTURES - 1, pictures), to_top=False)
        # Each web process's high-water mark of resident memory, summed.
        return web_status_mib(started.pid, "VmHWM:")
    finally:
        finish(driver, started)


def main():
    driver = Driver()
    try:
        ours, theirs = alternate(lambda: run(driver, True), lambda: run(driver, False), runs(2))
    finally:
        driver.stop()
    ratio_row(f"web peak, {PICTURES} pictures {SIDE}x{SIDE} scrolled", ours, theirs, "MiB", goal=1.5)


main()
