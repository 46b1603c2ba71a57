"""Memory of a process and every process it started (the web view's helpers)."""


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
