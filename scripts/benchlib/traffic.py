"""What the steady-use figures share: pictures an agent sends, frames written
to an agent's connection, and the growth of sampled memory per hour."""
import base64
import random
import statistics
import struct
import zlib

from benchlib.launch import connections


def png(width, height, seed):
    """A small picture whose pixels differ from every other one sent, so none is a cached copy."""
    rng = random.Random(seed)
    rows = b"".join(b"\x00" + bytes(rng.getrandbits(8) for _ in range(width * 3)) for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def picture(device, n):
    """A picture of about 270 KB, a screenshot's size."""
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
    """Has the agent write `frame`; an agent that reconnected meanwhile writes it on its new connection."""
    conn = devices.get(device)
    if conn is None:
        return
    try:
        driver.ask("send", conn=conn, frame=frame)
    except RuntimeError:
        devices.update(connections(driver))
