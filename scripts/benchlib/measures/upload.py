"""A 500 MB file from disk through the real program to the agent double on
loopback: MB/s from "upload_start" to the double's complete upload, and the
peak growth over the upload of the web process and of the network process
(which keeps whatever the page has written and the agent not yet read). Beside them, the steps an upload
chunk takes inside the page, each alone, so the slowest one is named: reading
a 256 KiB slice from the core (the page's fetch of its own scheme), and
sealing 256 KiB with the web engine's WebCrypto (the library's seal of a
chunk is the page-envelope figure)."""
import json
import os
import time
import urllib.request

from benchlib.launch import Driver, finish, program_with_agents
from benchlib.open_dialog import choose_in_open_dialog as choose_file
from benchlib.pairs import plain_row, runs
from benchlib.process_memory import web_status_mib

SIZE = int(os.environ.get("BENCH_UPLOAD_BYTES", 500_000_000))
CHUNK = 262_144
STEP_CHUNKS = 200


def web_rss_mib(pid):
    """Resident memory of the program's web processes."""
    return web_status_mib(pid, "VmRSS:")


def network_rss_mib(pid):
    """Resident memory of the program's network processes."""
    return web_status_mib(pid, "VmRSS:", "WebKitNetworkPr")


def uploads(driver):
    with urllib.request.urlopen(driver.info["control"] + "/uploads", timeout=10) as answer:
        return json.load(answer)


def choose_in_open_dialog(driver, path):
    driver.eval("document.querySelector('.zun-composer button[title=\"Прикрепить файл\"]').click(), true")
    if not choose_file(path):
        raise SystemExit("no open dialog")
    driver.until(f"[...document.querySelectorAll('.zun-composer-att-name')].some((e) => e.textContent === "
                 f"{json.dumps(os.path.basename(path))})", "the chosen file under the composer")


def step_rates(driver, relative):
    """MB/s of a slice's read and of WebCrypto's seal, 256 KiB at a time, measured in the page."""
    script = f"""window.__zunStepRates = null; (async () => {{
      const path = encodeURIComponent({json.dumps(relative)});
      let at = performance.now();
      for (let i = 0; i < {STEP_CHUNKS}; i += 1) {{
        const answer = await fetch(`/@file-slice?path=${{path}}&offset=${{i * {CHUNK}}}&length={CHUNK}`,
                                   {{headers: {{'X-Zun-File-Slice': '1'}}, cache: 'no-store'}});
        if (!answer.ok) throw new Error(await answer.text());
        await answer.arrayBuffer();
      }}
      const read = performance.now() - at;
      const key = await crypto.subtle.importKey('raw', crypto.getRandomValues(new Uint8Array(32)), 'AES-GCM', false, ['encrypt']);
      const plain = new Uint8Array({CHUNK});
      const aad = new Uint8Array(16);
      at = performance.now();
      for (let i = 0; i < {STEP_CHUNKS}; i += 1) {{
        const iv = new Uint8Array(12);
        new DataView(iv.buffer).setUint32(8, i);
        await crypto.subtle.encrypt({{name: 'AES-GCM', iv, additionalData: aad}}, key, plain);
      }}
      const seal = performance.now() - at;
      window.__zunStepRates = [read, seal];
    }})(), true"""
    # The page's answer to an evaluation is not awaited: it leaves the figures where they are polled.
    driver.eval(script)
    driver.until("Array.isArray(window.__zunStepRates)", "the steps measured", deadline_s=300)
    read_ms, seal_ms = driver.eval("window.__zunStepRates")
    megabytes = STEP_CHUNKS * CHUNK / 1e6
    return megabytes / (read_ms / 1000), megabytes / (seal_ms / 1000)


def program(driver):
    started, _ = program_with_agents(driver, 1)
    try:
        storage = os.path.join(started.home, "data", "com.brivalo.desktop", "zun-agents", "bench")
        os.makedirs(storage, exist_ok=True)
        path = os.path.join(storage, "upload.bin")
        with open(path, "wb") as sparse:
            sparse.truncate(SIZE)
        read_rate, seal_rate = step_rates(driver, "zun-agents/bench/upload.bin")
        choose_in_open_dialog(driver, path)
        time.sleep(2)
        before = web_rss_mib(started.pid)
        network_before = network_rss_mib(started.pid)
        known = {u["id"] for u in uploads(driver)}
        driver.eval("(() => { const t = document.querySelector('.zun-composer-textarea'); t.focus();"
                    " t.value = 'upload'; t.dispatchEvent(new Event('input', {bubbles: true})); return true; })()")
        driver.eval("[...document.querySelectorAll('.zun-composer button')].find((b) => b.textContent.trim() === 'Отправить'"
                    " || b.getAttribute('aria-label') === 'Отправить').click(), true")
        peak = before
        network_peak = network_before
        began = None
        deadline = time.monotonic() + 1200
        while time.monotonic() < deadline:
            peak = max(peak, web_rss_mib(started.pid))
            network_peak = max(network_peak, network_rss_mib(started.pid))
            mine = [u for u in uploads(driver) if u["id"] not in known]
            if mine and began is None:
                began = time.monotonic()
            if mine and mine[0]["status"] != "receiving":
                if mine[0]["status"] != "complete":
                    raise SystemExit(f"the upload ended {mine[0]['status']}")
                seconds = time.monotonic() - began
                return SIZE / 1e6 / seconds, peak - before, network_peak - network_before, read_rate, seal_rate
            time.sleep(0.1)
        raise SystemExit("the upload did not end in 20 minutes")
    finally:
        finish(driver, started)


def main():
    driver = Driver()
    try:
        results = [program(driver) for _ in range(runs(3))]
    finally:
        driver.stop()
    rates, growths, network_growths, reads, seals = zip(*results)
    plain_row(f"upload of {SIZE // 1_000_000} MB to the double", rates, "MB/s", at_least=20)
    plain_row("web process peak growth during the upload", growths, "MiB", goal=64)
    plain_row("network process peak growth during the upload", network_growths, "MiB", goal=64)
    plain_row("step: read of 256 KiB slices from the core", reads, "MB/s")
    plain_row("step: WebCrypto AES-GCM seal of 256 KiB", seals, "MB/s")


main()
