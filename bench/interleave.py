#!/usr/bin/env python3
"""Times programs against a floor program, interleaved: every round runs each command once, in
a freshly shuffled order (a fixed rotation favours whoever runs after the fastest command), and
the round's ratios command / floor are kept. Prints the median of the per-round ratios with the
25th and 75th percentile, and the median wall time of each command. (Peak memory is not taken from here: a child
started by posix_spawn inherits this interpreter's high-water mark.)

    interleave.py [--rounds N] [--warmup N] [--seed N] floor='cmd args' name='cmd args' ...

The first command is the floor. Standard output and error of the commands go to /dev/null.
The last line is machine-readable: "ratios name=median ...".
"""
import argparse
import os
import random
import shlex
import shutil
import statistics
import sys
import time


def run(argv, devnull):
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=[
        (os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)])
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter_ns() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"interleave.py: {shlex.join(argv)} failed ({status})")
    return elapsed


def quantile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=300)
    parser.add_argument("--warmup", type=int, default=10)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("commands", nargs="+", metavar="name=command")
    args = parser.parse_args()
    commands = []
    for spec in args.commands:
        name, _, line = spec.partition("=")
        argv = shlex.split(line)
        if not argv:
            sys.exit(f"interleave.py: no command in {spec!r}")
        # Looked up once here, not at every run that is timed.
        argv[0] = os.path.abspath(argv[0]) if os.sep in argv[0] else shutil.which(argv[0]) or argv[0]
        commands.append((name, argv))
    floor = commands[0][0]
    rng = random.Random(args.seed)
    devnull = os.open(os.devnull, os.O_WRONLY)
    times = {name: [] for name, _ in commands}
    ratios = {name: [] for name, _ in commands[1:]}
    order = list(commands)
    for round_number in range(args.warmup + args.rounds):
        rng.shuffle(order)
        took = {}
        for name, argv in order:
            took[name] = run(argv, devnull)
        if round_number < args.warmup:
            continue
        for name in times:
            times[name].append(took[name])
        for name in ratios:
            ratios[name].append(took[name] / took[floor])

    for name, _ in commands:
        print(f"{name}: median {statistics.median(times[name]) / 1e6:.3f} ms")
    for name, values in ratios.items():
        print(f"{name} / {floor}: median of {len(values)} round ratios "
              f"{statistics.median(values):.3f} (quartiles {quantile(values, 0.25):.3f} to "
              f"{quantile(values, 0.75):.3f})")
    print("ratios " + " ".join(f"{name}={statistics.median(v):.4f}" for name, v in ratios.items()))


if __name__ == "__main__":
    main()
