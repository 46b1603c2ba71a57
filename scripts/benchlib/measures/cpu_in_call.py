"""CPU of the whole process tree during a call with one agent (the web process
and the native side apart), beside the same start at rest, before the call in
one run and after it in the next."""
import os
import shutil
import time

from benchlib.alsa import call_audio_env
from benchlib.launch import Driver, finish, program_with_agents
from benchlib.pairs import plain_row, ratio_row, runs
from benchlib.process_memory import cpu_percent_over

SECONDS = float(os.environ.get("BENCH_SECONDS", 20))
SETTLE_S = 3


def measured(driver, started):
    driver.ask("detach")
    time.sleep(SETTLE_S)
    return cpu_percent_over(started.pid, SECONDS, time.sleep)


def one_call(driver, audio_env, rest_first):
    """The call and the rest of one start; which is measured first alternates from run to run,
    so a machine that grows busier or quieter meanwhile weighs on both alike."""
    started, _ = program_with_agents(driver, 1, audio_env)
    try:
        driver.eval("(document.activeElement?.blur(), true)")
        rest = measured(driver, started) if rest_first else None
        driver.ask("script", live={"autoReady": True})
        driver.until("(document.querySelector('.zun-chat-header button[aria-label=\"Живой голос\"]')?.click(), true)",
                     "the call button")
        driver.until("document.querySelector('.zun-voice-status-line')?.textContent.startsWith('Слушает') === true",
                     "the call listening")
        call = measured(driver, started)
        if rest is None:
            driver.until("([...document.querySelectorAll('.zun-voice-ctl-btn')].find((b) => b.textContent.includes("
                         "'Завершить'))?.click(), document.querySelector('.zun-voice-backdrop') === null)", "the call ended")
            rest = measured(driver, started)
        return call, rest
    finally:
        finish(None, started)


def main():
    audio_env, folder = call_audio_env()
    driver = Driver()
    try:
        results = [one_call(driver, audio_env, rest_first=run % 2 == 0) for run in range(runs(4))]
    finally:
        driver.stop()
        shutil.rmtree(folder, ignore_errors=True)
    calls = [call for call, _ in results]
    rests = [rest for _, rest in results]
    ratio_row(f"CPU in a call {SECONDS:.0f} s vs at rest, same start", [c[0] for c in calls], [r[0] for r in rests], "%")
    plain_row("CPU in a call, web and native together", [c[0] for c in calls], "%", goal=20)
    plain_row("  of that the web process", [c[1] for c in calls], "%")
    plain_row("  of that the native side", [c[2] for c in calls], "%")


main()
