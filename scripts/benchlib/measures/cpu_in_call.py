"""CPU of the whole process tree in a call with one agent (the web process and
the native side apart) while both speak: the person's voice in the microphone,
the agent's played as it arrives, live, and the call's orb and levels moving
with both. Beside it, in the same start and in alternating order, the same call
with the agent silent (the microphone only), and at rest once the call is over."""
import json
import os
import shutil
import time
import urllib.request

from benchlib.alsa import call_audio_env
from benchlib.launch import Driver, finish, program_with_agents
from benchlib.pairs import plain_row, ratio_row, runs
from benchlib.process_memory import cpu_percent_over

SECONDS = float(os.environ.get("BENCH_SECONDS", 20))
SETTLE_S = 3
# The agent's voice in chunks of 40 ms, each sent as the one before has played.
AGENT_CHUNK_SAMPLES = 960
CALL_BUTTON = ".zun-chat-header button[aria-label=\"Живой голос\"]"
OVERLAY = "document.querySelector('[aria-label=\"Живой разговор Zun Live Voice\"]')"
# The input figure, read twice a second apart: a level that moves shows two values.
INPUT_FIGURE = f"{OVERLAY}?.querySelector('.zun-voice-levels-readout')?.textContent ?? ''"


def live(driver, **body):
    request = urllib.request.Request(f"{driver.info['control']}/live", data=json.dumps(body).encode(),
                                     headers={"content-type": "application/json"}, method="POST")
    with urllib.request.urlopen(request, timeout=30) as answer:
        return json.loads(answer.read() or b"null")


def levels_move(driver):
    seen = set()
    for _ in range(8):
        seen.add(driver.eval(INPUT_FIGURE))
        time.sleep(0.25)
    return len(seen) > 1


def measured(driver, started, agent_speaks):
    if agent_speaks:
        # Long enough to cover the look at the levels, the settling and the measure.
        seconds = SETTLE_S + SECONDS + 5
        live(driver, action="reply", samples=int(24000 * seconds), chunkSamples=AGENT_CHUNK_SAMPLES,
             sound="speech", rms=5000, paced=True)
    if not levels_move(driver):
        raise SystemExit(f"the call's levels stand still: {driver.shown_text()}")
    driver.ask("detach")
    time.sleep(SETTLE_S)
    figures = cpu_percent_over(started.pid, SECONDS, time.sleep)
    if agent_speaks:
        # The rest of the reply waits its turn: the phase after this one starts quiet.
        driver.until("document.querySelector('.zun-voice-status-line')?.textContent.startsWith('Слушает') === true",
                     "the agent done speaking", deadline_s=30)
    return figures


def one_start(driver, audio_env, both_first):
    """Both phases of one start; which is measured first alternates from start to start,
    so a machine that grows busier or quieter meanwhile weighs on both alike."""
    started, _ = program_with_agents(driver, 1, audio_env)
    try:
        driver.eval("(document.activeElement?.blur(), true)")
        driver.ask("script", live={"autoReady": True})
        driver.until(f"(document.querySelector({json.dumps(CALL_BUTTON)})?.click(), true)", "the call button")
        driver.until("document.querySelector('.zun-voice-status-line')?.textContent.startsWith('Слушает') === true",
                     "the call listening")
        order = [True, False] if both_first else [False, True]
        figures = {speaks: measured(driver, started, speaks) for speaks in order}
        driver.until("([...document.querySelectorAll('.zun-voice-ctl-btn')].find((b) => b.textContent.includes("
                     "'Завершить'))?.click(), document.querySelector('.zun-voice-backdrop') === null)", "the call ended")
        driver.ask("detach")
        time.sleep(SETTLE_S)
        rest = cpu_percent_over(started.pid, SECONDS, time.sleep)
        return figures[True], figures[False], rest
    finally:
        finish(None, started)


def main():
    pairs = runs(4)
    audio_env, folder = call_audio_env("speech", seconds=int(2 * (SETTLE_S + SECONDS) + 60))
    driver = Driver()
    try:
        results = [one_start(driver, audio_env, both_first=run % 2 == 0) for run in range(pairs)]
    finally:
        driver.stop()
        shutil.rmtree(folder, ignore_errors=True)
    both = [b for b, _, _ in results]
    microphone = [m for _, m, _ in results]
    rest = [r for _, _, r in results]
    plain_row("CPU in a call, both speaking, web and native", [b[0] for b in both], "%", goal=15)
    plain_row("  of that the web process", [b[1] for b in both], "%")
    plain_row("  of that the native side", [b[2] for b in both], "%")
    ratio_row("CPU both speaking vs the microphone only", [b[0] for b in both], [m[0] for m in microphone], "%")
    plain_row("CPU in a call, the microphone only", [m[0] for m in microphone], "%")
    ratio_row("CPU both speaking vs at rest after the call", [b[0] for b in both], [r[0] for r in rest], "%")


main()
