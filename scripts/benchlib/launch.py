"""Starting the program and its floor on a fresh HOME, waiting for their
start-up marks, reading their pages through the agent double's driver, and
stopping them so the next run starts on a quiet machine."""
import json
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time

PROGRAM = ["build/zun-desktop"]
FLOOR = ["build/tests/zun-minimal-webview"]
MARKS = ("script", "render", "frame")


class Started:
    """A running program or floor: its process, its HOME and the start-up marks seen so far
    (seconds from exec)."""

    def __init__(self, argv, extra_env=None):
        self.name = os.path.basename(argv[0])
        self.home = tempfile.mkdtemp(prefix="zun-bench-")
        env = dict(os.environ, HOME=self.home, XDG_DATA_HOME=self.home + "/data",
                   XDG_CACHE_HOME=self.home + "/cache", XDG_CONFIG_HOME=self.home + "/config",
                   ZUN_STARTUP_PROBE="1", **(extra_env or {}))
        self.stderr = open(self.home + "/stderr", "w+b")
        self.marks = {}
        self._buffer = b""
        self.started = time.monotonic()
        self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=self.stderr,
                                     env=env)
        self.pid = self.proc.pid

    def read_marks(self, timeout):
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        if not ready:
            return
        now = time.monotonic()
        chunk = os.read(self.proc.stdout.fileno(), 4096)
        self._buffer += chunk
        *lines, self._buffer = self._buffer.split(b"\n")
        for line in lines:
            parts = line.decode(errors="replace").split()
            if len(parts) == 2 and parts[0] == "startup-probe" and parts[1] in MARKS:
                self.marks.setdefault(parts[1], now - self.started)
        if not chunk:
            time.sleep(timeout)

    def wait_for(self, mark, deadline_s=60):
        end = time.monotonic() + deadline_s
        while mark not in self.marks:
            if time.monotonic() > end or self.proc.poll() is not None:
                status = self.proc.returncode
                how = f"it ended with status {status}" if status is not None else f"still running after {deadline_s} s"
                self.stderr.seek(0)
                tail = self.stderr.read()[-1500:].decode(errors="replace")
                self.stop()
                raise SystemExit(f"{self.name}: no '{mark}' mark from the start (saw {sorted(self.marks)}; {how}):\n{tail}")
            self.read_marks(0.2)
        return self.marks[mark]

    def stop(self):
        from .process_memory import process_tree
        pids = process_tree(self.pid)
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        # The helpers end once their parent is gone; the next run starts on a quiet tree.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and any(os.path.exists(f"/proc/{p}") for p in pids[1:]):
            time.sleep(0.05)
        for p in pids[1:]:
            try:
                os.kill(p, signal.SIGKILL)
            except OSError:
                pass
        self.stderr.close()
        shutil.rmtree(self.home, ignore_errors=True)


class Driver:
    """The agent double and a reader of a window's page (frontend/testing/programDriver.mjs)."""

    def __init__(self):
        self.proc = subprocess.Popen(["node", "testing/programDriver.mjs"], cwd="frontend", text=True,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.info = json.loads(self.proc.stdout.readline().split(" ", 1)[1])

    @property
    def env(self):
        """What a started program or floor needs so its page can be read."""
        return {"WEBKIT_INSPECTOR_HTTP_SERVER": self.info["inspector"]}

    def ask(self, op, **request):
        self.proc.stdin.write(json.dumps({"op": op, **request}) + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline().strip()
        if not line.startswith("OK "):
            raise RuntimeError(f"driver: {op}: {line}")
        return json.loads(line[3:])

    def eval(self, expression):
        return self.ask("eval", expression=expression)

    def until(self, expression, what, deadline_s=60):
        end = time.monotonic() + deadline_s
        while time.monotonic() < end:
            try:
                if self.eval(expression) is True:
                    return
            except RuntimeError:
                pass  # the page is not inspectable yet
            time.sleep(0.2)
        raise SystemExit(f"the window never showed {what}; it showed:\n{self.shown_text()}")

    def shown_text(self, limit=800):
        """The end of the page's text as a person reads it, for a report of what went wrong."""
        try:
            return self.eval(f"document.body.innerText.replace(/\\n+/g, '\\n').slice(-{limit})")
        except RuntimeError as failure:
            return f"(unreadable: {failure})"

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(30)


RAIL = "document.querySelectorAll('.zun-rail-item').length"


def pair_agents(driver, count):
    """Pairs `count` agents with the running program as a person confirms a deep link; returns
    the open connection of each by its device id."""
    driver.until("document.querySelector('.zun-shell') !== null", "the main window")
    # No local-network address in the welcome: a switch to it would reconnect
    # every agent, and the history that follows holds none of the messages
    # written straight to the connections.
    driver.ask("script", localServer=None)
    for n in range(1, count + 1):
        link = driver.ask("pairing")["link"]
        driver.eval(f"window.__ZUN_IPC__.__dispatch('zun://deep-link', {json.dumps(link)}), true")
        # The dialog a link opens takes the focus; its buttons are enabled after a second in view.
        # Every link names the double's one host, so from the second on the dialog says the agent
        # is there already, and a person adds another device of it.
        confirm = ("[...(document.querySelector('[aria-label=\"Подключение агента Zun Desktop\"]')"
                   "?.querySelectorAll('button') ?? [])].find((b) => !b.disabled && "
                   f"b.textContent === {json.dumps('Подключить' if n == 1 else 'Добавить ещё одно устройство')})")
        driver.until(f"!!{confirm}", "the pairing dialog")
        driver.eval(f"{confirm}.click(), true")
        driver.until(f"{RAIL} === {n} && !document.querySelector('[aria-label=\"Подключение агента Zun Desktop\"]')",
                     f"agent {n} paired")
    return connections(driver)


def connections(driver):
    open_ones = [c for c in driver.ask("connections") if c["authenticated"] and not c["closed"]]
    return {c["deviceId"]: c["id"] for c in open_ones}


def program_with_agents(driver, agents, extra_env=None):
    """The program started, `agents` paired; the caller stops it (after `driver.ask("detach")`)."""
    started = Started(PROGRAM, {**driver.env, **(extra_env or {})})
    try:
        started.wait_for("frame")
        paired = pair_agents(driver, agents)
    except BaseException:
        started.stop()
        raise
    if len(paired) != agents:
        started.stop()
        raise SystemExit(f"{len(paired)} of {agents} agents connected")
    return started, paired


def finish(driver, started):
    """Stops a started program or floor whose page the driver may have read."""
    if driver is not None:
        driver.ask("detach")
    started.stop()


def floor_page(driver=None, *args):
    """The floor started with a page variant, its first frame finished."""
    started = Started(FLOOR + list(args), driver.env if driver else None)
    started.wait_for("frame")
    return started
