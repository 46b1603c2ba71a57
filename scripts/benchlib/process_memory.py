"""Memory and CPU time of a process and every process it started (the web view's helpers)."""
import os


def process_tree(pid):
    pids, frontier = [pid], [pid]
    while frontier:
        parent = frontier.pop()
        try:
            with open(f"/proc/{parent}/task/{parent}/children") as children:
                kids = [int(kid) for kid in children.read().split()]
        except OSError:
            kids = []
        pids += kids
        frontier += kids
    return pids


def _memory_kib(pids):
    """(PSS, RSS, private) of these processes together in KiB; a process that is gone counts
    nothing. Private memory is what no other process shares: unlike PSS it does not change when
    another program maps the same libraries."""
    pss = rss = private = 0
    for member in pids:
        try:
            with open(f"/proc/{member}/smaps_rollup") as rollup:
                for line in rollup:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1])
                    elif line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith(("Private_Clean:", "Private_Dirty:")):
                        private += int(line.split()[1])
        except OSError:
            pass
    return pss, rss, private


def tree_memory_kib(pid):
    """(PSS, RSS) of the whole tree in KiB."""
    return _memory_kib(process_tree(pid))[:2]


def web_memory_kib(pid):
    """(PSS, RSS, private) in KiB of the tree's web processes, the ones that run the page."""
    web = []
    for member in process_tree(pid)[1:]:
        try:
            with open(f"/proc/{member}/comm") as comm:
                if comm.read().startswith("WebKitWebProces"):
                    web.append(member)
        except OSError:
            pass
    return _memory_kib(web)


def web_status_mib(pid, field, comm_prefix="WebKitWebProces"):
    """One "/proc/<pid>/status" field ("VmRSS:", "VmHWM:") of the program's web processes (or of
    its processes whose name starts with `comm_prefix`, "WebKitNetworkPr" for the network
    process), summed, in MiB."""
    total = 0
    for member in process_tree(pid)[1:]:
        try:
            with open(f"/proc/{member}/comm") as comm:
                if not comm.read().startswith(comm_prefix):
                    continue
            with open(f"/proc/{member}/status") as status:
                total += next(int(line.split()[1]) for line in status if line.startswith(field))
        except (OSError, StopIteration):
            pass
    return total / 1024


def tree_cpu_seconds(pid):
    """CPU seconds so far of each thread in the tree, by (pid, thread id), with its process's name.
    Read from the scheduler's count in nanoseconds: the clock ticks of /proc/<pid>/stat are too
    coarse for a nearly idle tree, where 30 s at rest come to a few ticks a process."""
    spent = {}
    for member in process_tree(pid):
        try:
            with open(f"/proc/{member}/comm") as comm:
                name = comm.read().strip()
            threads = os.listdir(f"/proc/{member}/task")
        except OSError:
            continue
        for thread in threads:
            try:
                with open(f"/proc/{member}/task/{thread}/schedstat") as schedstat:
                    spent[(member, int(thread))] = (name, int(schedstat.read().split()[0]) / 1e9)
            except (OSError, IndexError, ValueError):
                pass  # the thread ended meanwhile
    return spent


def cpu_percent_over(pid, seconds, sleep):
    """Share of one core the tree used over the next `seconds`: (all, web processes, the rest)."""
    before = tree_cpu_seconds(pid)
    sleep(seconds)
    after = tree_cpu_seconds(pid)
    web = other = 0.0
    for thread, (name, total) in after.items():
        used = total - before.get(thread, (name, 0.0))[1]
        if name.startswith("WebKitWebProces"):
            web += used
        else:
            other += used
    return 100 * (web + other) / seconds, 100 * web / seconds, 100 * other / seconds
