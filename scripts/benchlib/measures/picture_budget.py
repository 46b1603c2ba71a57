"""The web process's peak with 200 pictures of 4000 x 4000 (each a few kilobytes,
64 MB decoded, each within the per-picture limit) arriving in one conversation and
scrolled from the newest to the first and back, beside the same stream with a line
of text in place of each picture."""
import base64
import os
import struct
import time
import zlib

from benchlib.launch import Driver, finish, program_with_agents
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


def shown(n, pictures):
    row = f"document.querySelector('[data-message-id=\"pic-{n}\"]')"
    if not pictures:
        return f"!!{row}"
    return f"(() => {{ const img = {row}?.querySelector('img'); return !!img && img.complete && img.naturalWidth > 0; }})()"


def scroll_until(driver, expression, to_top):
    """Scrolls the stream a screen at a time, each step after the page drew the last, until `expression` holds."""
    step = f"(() => {{ const s = {STREAM}; s.scrollTop {'-' if to_top else '+'}= s.clientHeight; return true; }})()"
    end = time.monotonic() + 300
    while time.monotonic() < end:
        if driver.eval(expression) is True:
            return
        driver.eval(step)
        time.sleep(0.1)
    rows = driver.eval("[...document.querySelectorAll('.zun-msg-row')].map((r) => r.dataset.messageId + ':' + "
                       "(r.querySelector('img')?.src.slice(0, 10) ?? r.textContent.slice(0, 40))).join(' | ')")
    raise SystemExit(f"the stream never showed {expression}; it holds: {rows}")


def run(driver, pictures):
    started, paired = program_with_agents(driver, 1)
    try:
        conn = next(iter(paired.values()))
        for n in range(PICTURES):
            driver.ask("send", conn=conn, frame=frame(n, pictures))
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
