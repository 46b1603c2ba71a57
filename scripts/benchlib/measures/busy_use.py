"""Busy use with two agents for BENCH_MINUTES: each agent writes a message
every BENCH_AGENT_EVERY_S seconds (every twentieth a picture of about
270 KB), the person types a message every 30 s, sends a file of 2 MB every 5
minutes and is in a call with an agent throughout. The figure is how fast
the web processes' private memory grows per hour over the last 30 minutes (a
line through the least sample of each two minutes, as for steady use), after
BENCH_WARMUP_MINUTES in which the conversations fill the memory they may
keep pictures in (16 MiB, some 46 of these pictures, reached after about 18
minutes), beside its floor: the same start with both agents paired and
nothing happening for as long. Goal: 20 MiB/h. Nothing reads the page
while it runs (an inspector session keeps what it was shown): the person's
clicks and keys go to places read before it starts, and what they did is
counted afterwards at the agent."""
import json
import os
import shutil
import time
import urllib.request

from benchlib.alsa import call_audio_env
from benchlib.feed import message
from benchlib.open_dialog import choose_in_open_dialog, xdotool
from benchlib.launch import Driver, finish, program_with_agents
from benchlib.pairs import alternate, plain_row, runs
from benchlib.process_memory import web_memory_kib
from benchlib.traffic import picture, send, settled, slope_per_hour

WARMUP_MINUTES = float(os.environ.get("BENCH_WARMUP_MINUTES", 20))
MINUTES = float(os.environ.get("BENCH_MINUTES", WARMUP_MINUTES + 30))
AGENT_EVERY_S = float(os.environ.get("BENCH_AGENT_EVERY_S", 2.4))
TYPE_EVERY_S = 30
UPLOAD_EVERY_S = 300
UPLOAD_BYTES = 2_000_000
SAMPLE_S = 20
GOAL_MIB_PER_HOUR = 20

COMPOSER = "document.querySelector('.zun-composer-textarea')"
ATTACH = "document.querySelector('.zun-composer button[title=\"Прикрепить файл\"]')"


def main_window():
    found = xdotool("search", "--onlyvisible", "--name", "^Zun Desktop$").split()
    if not found:
        raise SystemExit("no window named Zun Desktop")
    return found[0]


def middle_of(driver, element):
    return driver.eval(f"(() => {{ const r = {element}.getBoundingClientRect();"
                       " return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]; })()")


class Person:
    """Clicks and keys at the places the window had when the run began."""

    def __init__(self, driver, home):
        self.window = main_window()
        self.composer = middle_of(driver, COMPOSER)
        self.attach = middle_of(driver, ATTACH)
        self.folder = os.path.join(home, "to-send")
        os.makedirs(self.folder)
        self.typed = 0
        self.uploads = 0

    def click(self, at):
        xdotool("windowfocus", "--sync", self.window)
        xdotool("mousemove", "--window", self.window, str(at[0]), str(at[1]), "click", "1")

    def type_message(self):
        self.typed += 1
        self.click(self.composer)
        xdotool("type", "--delay", "30", f"Сообщение {self.typed}: как дела?")
        xdotool("key", "Return")

    def send_file(self):
        """A file chosen in the open dialog, and a message that carries it."""
        self.uploads += 1
        path = os.path.join(self.folder, f"file-{self.uploads}.bin")
        with open(path, "wb") as file:
            file.write(os.urandom(UPLOAD_BYTES))
        self.click(self.attach)
        if not choose_in_open_dialog(path):
            return
        time.sleep(2)
        self.type_message()


def start_call(driver):
    driver.ask("script", live={"autoReady": True})
    driver.until("(document.querySelector('.zun-chat-header button[aria-label=\"Живой голос\"]')?.click(), true)",
                 "the call button")
    driver.until("document.querySelector('.zun-voice-status-line')?.textContent.startsWith('Слушает') === true",
                 "the call listening")
    driver.until("([...document.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === "
                 "'Свернуть в мини-пилюлю' || b.title === 'Свернуть в мини-пилюлю')?.click(),"
                 " document.querySelector('.zun-voice-backdrop') === null)", "the call shown small")


def control_get(driver, path):
    with urllib.request.urlopen(driver.info["control"] + path, timeout=10) as answer:
        return json.load(answer)


def one_run(audio_env, busy):
    """Private memory growth per hour of one start, busy or at rest, and what the person did."""
    driver = Driver()
    started = None
    try:
        started, paired = program_with_agents(driver, 2, audio_env)
        devices = dict(paired)
        order = sorted(devices)
        person = None
        if busy:
            driver.until(f"!!{COMPOSER} && !!{ATTACH}", "the composer")
            start_call(driver)
            person = Person(driver, started.home)
        driver.ask("detach")
        begin = time.monotonic()
        samples = []
        next_sample = begin
        next_type = begin + TYPE_EVERY_S
        next_upload = begin + UPLOAD_EVERY_S / 2
        n = 0
        while time.monotonic() - begin < MINUTES * 60:
            now = time.monotonic()
            if now >= next_sample:
                private = web_memory_kib(started.pid)[2] / 1024
                samples.append((now - begin, private))
                if os.environ.get("BENCH_VERBOSE"):
                    print(f"   {now - begin:6.0f} s  web private {private:7.1f} MiB", flush=True)
                next_sample += SAMPLE_S
            if busy:
                device = order[n % len(order)]
                send(driver, devices, device, picture(device, n) if n % 20 == 19 else message(device, n))
                n += 1
                if now >= next_type:
                    person.type_message()
                    next_type += TYPE_EVERY_S
                if now >= next_upload:
                    person.send_file()
                    next_upload += UPLOAD_EVERY_S
                time.sleep(max(0.0, begin + n * AGENT_EVERY_S / len(order) - time.monotonic()))
            else:
                time.sleep(max(0.0, next_sample - time.monotonic()))
        after_warmup = [sample for sample in samples if sample[0] >= WARMUP_MINUTES * 60]
        did = ""
        if busy:
            typed = len([e for e in driver.ask("log", t="msg", dir="in")])
            uploads = [u for u in control_get(driver, "/uploads") if u["status"] == "complete"]
            # The call is with the agent the window showed when it began: the one paired last.
            frames = max(control_get(driver, f"/live?conn={conn}").get("audioFrames", 0) for conn in devices.values())
            did = (f"{typed} of {person.typed} typed messages reached the agent, {len(uploads)} of {person.uploads} files,"
                   f" {frames} call audio frames")
        return slope_per_hour(settled(after_warmup)), samples[-1][1] - samples[0][1], did
    finally:
        if started is not None:
            finish(None, started)
        driver.stop()


def main():
    audio_env, folder = call_audio_env()
    try:
        busy, rest = alternate(lambda: one_run(audio_env, True), lambda: one_run(audio_env, False), runs(1))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    for _, _, did in busy:
        print(f"   {did}")
    plain_row(f"web process growth, busy, last {MINUTES - WARMUP_MINUTES:g} min", [r[0] for r in busy], "MiB/h", goal=GOAL_MIB_PER_HOUR)
    plain_row("  floor: the same start at rest", [r[0] for r in rest], "MiB/h")
    plain_row("  busy: private memory from first to last", [r[1] for r in busy], "MiB")
    plain_row("  at rest: private memory from first to last", [r[1] for r in rest], "MiB")


main()
