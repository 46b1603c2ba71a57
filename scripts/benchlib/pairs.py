"""The program and its floor run in turns, A B B A …, so slow drift of a shared
machine lands on both sides alike; a figure is quoted as the median of the
per-pair ratios with the smallest and largest of them."""
import os
import statistics


def runs(default):
    return int(os.environ.get("BENCH_RUNS", default))


def alternate(program, floor, pairs):
    """Calls each side `pairs` times in ABBA order; returns both lists of results."""
    ours, theirs = [], []
    for i in range(pairs):
        order = [(program, ours), (floor, theirs)]
        for measure, results in (order if i % 2 == 0 else order[::-1]):
            results.append(measure())
    return ours, theirs


def ratio_row(label, ours, floor, unit, goal=None, fmt="8.1f"):
    """One line: both medians, the ratio's median and range, and the goal when there is one.
    Returns whether the goal holds (True without a goal)."""
    ratios = [a / b for a, b in zip(ours, floor) if b]
    ratio = statistics.median(ratios) if ratios else float("nan")
    verdict = ""
    holds = True
    if goal is not None:
        holds = ratio <= goal
        verdict = f"  goal <= {goal:g}x: {'holds' if holds else 'missed'}"
    print(f"{label:<44} program {statistics.median(ours):{fmt}} {unit:<4} floor {statistics.median(floor):{fmt}} {unit:<4} "
          f"ratio {ratio:.2f} ({min(ratios, default=float('nan')):.2f}-{max(ratios, default=float('nan')):.2f}){verdict}",
          flush=True)
    return holds


def plain_row(label, values, unit, goal=None, fmt="8.1f", at_least=None):
    """A figure without a floor: median and range, against an absolute goal when there is one
    (`goal` a most, `at_least` a least)."""
    median = statistics.median(values)
    verdict = ""
    holds = True
    if goal is not None:
        holds = median <= goal
        verdict = f"  goal <= {goal:g} {unit}: {'holds' if holds else 'missed'}"
    if at_least is not None:
        holds = median >= at_least
        verdict = f"  goal >= {at_least:g} {unit}: {'holds' if holds else 'missed'}"
    print(f"{label:<44} program {median:{fmt}} {unit:<4} ({min(values):.1f}-{max(values):.1f}){verdict}", flush=True)
    return holds
