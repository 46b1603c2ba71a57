"""Memory and CPU time of a process and every process it started (the web view's helpers)."""
import os

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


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


def tree_memory_kib(pid):
    """(PSS, RSS) of the whole tree in KiB; a process that is gone counts nothing."""
    pss = rss = 0
    for member in process_tree(pid):
        try:
            with open(f"/proc/{member}/smaps_rollup") as rollup:
                for line in rollup:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1])
                    elif line.startswith("Rss:"):
                        rss += int(line.split()[1])
        except OSError:
            pass
    return pss, rss


def tree_cpu_seconds(pid):
    """CPU seconds (user and system) so far of each process in the tree, by pid, with its name."""
    spent = {}
    for member in process_tree(pid):
        try:
            with open(f"/proc/{member}/stat") as stat:
                text = stat.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text[text.rindex(")") + 2:].split()
        spent[member] = (name, (int(fields[11]) + int(fields[12])) / CLOCK_TICKS)
    return spent


def cpu_percent_over(pid, seconds, sleep):
    """Share of one core the tree used over the next `seconds`: (all, web processes, the rest)."""
    before = tree_cpu_seconds(pid)
    sleep(seconds)
    after = tree_cpu_seconds(pid)
    web = other = 0.0
    for member, (name, total) in after.items():
        used = total - before.get(member, (name, 0.0))[1]
        if name.startswith("WebKitWebProces"):
            web += used
        else:
            other += used
    return 100 * (web + other) / seconds, 100 * web / seconds, 100 * other / seconds
