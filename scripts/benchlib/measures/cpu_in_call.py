"""CPU of the whole process tree during a call with one agent (the web process
and the native side apart), beside the same start at rest just before it."""
import os
import shutil
import time

from benchlib.alsa import call_audio_env
from benchlib.launch import Driver, finish, program_with_agents
from benchlib.pairs import plain_row, ratio_row, runs
from benchlib.process_memory import cpu_percent_over

SECONDS = float(os.environ.get("BENCH_SECONDS", 20))
SETTLE_S = 3


def one_call(driver, audio_env):
    started, _ = program_with_agents(driver, 1, audio_env)
    try:
        driver.eval("(document.activeElement?.blur(), true)")
        driver.ask("detach")
        time.sleep(SETTLE_S)
        rest = cpu_percent_over(started.pid, SECONDS, time.sleep)
        driver.ask("script", live={"autoReady": True})
        driver.until("(document.querySelector('.zun-chat-header button[aria-label=\"Живой голос\"]')?.click(), true)",
                     "the call button")
        driver.until("document.querySelector('.zun-voice-status-line')?.textContent.startsWith('Слушает') === true",
                     "the call listening")
        driver.ask("detach")
        time.sleep(SETTLE_S)
        return cpu_percent_over(started.pid, SECONDS, time.sleep), rest
    finally:
        finish(None, started)


def main():
    audio_env, folder = call_audio_env()
    driver = Driver()
    try:
        results = [one_call(driver, audio_env) for _ in range(runs(3))]
    finally:
        driver.stop()
        shutil.rmtree(folder, ignore_errors=True)
    calls = [call for call, _ in results]
    rests = [rest for _, rest in results]
    ratio_row(f"CPU in a call {SECONDS:.0f} s vs at rest, same start", [c[0] for c in calls], [r[0] for r in rests], "%")
    plain_row("CPU in a call, web and native together", [c[0] for c in calls], "%", goal=40)
    plain_row("  of that the web process", [c[1] for c in calls], "%")
    plain_row("  of that the native side", [c[2] for c in calls], "%")


main()
