#!/usr/bin/env python3
"""How long other Python threads stop while tarvo reads the disk, and what threads cost warm calls.

    python3.13 bench/thread_pause_bench.py [--module build/lib ...] [--quick] [--json]

Each --module names a directory holding a build of the module (default
build/lib); every figure is measured for each of them in the same run, each in
an interpreter of its own, so that two builds (before and after a change) are
compared under the same load of the machine.

- pause, first load: a thread that sleeps 1 ms in a loop records the longest
  time between two of its wake-ups while the main thread makes the first
  resolution on a configuration whose schema path holds 5,000 schema files
  (discovery, reading, parsing, and the resolution). Given as the longest
  pause over the call's time: 1.0 means the other thread stood still for the
  whole call; the target is below 0.25.
- pause, glob_tag: the same during a warm resolution whose parse expression
  calls `glob_tag` in a directory of 20,000 files (the functor lists the
  directory on every call).
- threads: 1, 2 and 4 threads each resolving on a registry of its own, with the
  layout of bench/resolve_bench.py at M=100; the total resolutions per second
  as a ratio to one thread (target at least 0.8 at 4 threads). Beside it the
  same for threads doing plain Python dictionary look-ups, which hold the
  interpreter lock throughout: what the machine gives threads that take turns.

Figures are medians over rounds.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

SCHEMA_FILES = 5000
TAGGED_FILES = 20000
THREAD_COUNTS = (1, 2, 4)

# Runs in a child interpreter with the module under test on its path.
CHILD = r'''
import json, os, statistics, sys, threading, time
sys.path.insert(0, {bench!r})
import tarvo
import resolve_bench

base, rounds, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
success = tarvo.ResolverStatus.SUCCESS


class Ticker:
    """A thread that sleeps 1 ms in a loop; the longest gap between its wake-ups in a window."""

    def __init__(self):
        self.ticks = []
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()
        while len(self.ticks) < 5:
            time.sleep(0.001)

    def run(self):
        clock, sleep, ticks = time.perf_counter, time.sleep, self.ticks
        while self.running:
            sleep(0.001)
            ticks.append(clock())

    def longest_pause(self, start, end):
        self.running = False
        self.thread.join()
        times = [start] + [t for t in self.ticks if start < t < end] + [end]
        # The first tick after the window ends the last pause inside it.
        later = [t for t in self.ticks if t >= end]
        if later:
            times[-1] = later[0]
        return max(b - a for a, b in zip(times, times[1:]))


def paused(call):
    ticker = Ticker()
    start = time.perf_counter()
    call()
    end = time.perf_counter()
    pause = ticker.longest_pause(start, end)
    return pause, end - start


def first_load(round_index):
    os.environ["TARVO_SCHEMA_PATH"] = os.path.join(base, "many")
    resolver = tarvo.GenericResolver(config_id=f"pause_first_load_{{round_index}}")
    location = "/bench/many/s00042/x"
    def call():
        result = resolver.context_from_path(location)
        assert result.status == success, result.status
    return paused(call)


def glob_tag(resolver, round_index):
    location = os.path.join(base, "tagged", "shot_v%TAG%.exr")
    def call():
        result = resolver.context_from_path(location)
        assert result.status == success and result.context["file"], result.status
    return paused(call)


def ratio_of(measure, *arguments):
    figures = [measure(*arguments, index) for index in range(rounds)]
    pauses = [pause for pause, _ in figures]
    calls = [call for _, call in figures]
    return {{"pause_ms": statistics.median(pauses) * 1e3, "call_ms": statistics.median(calls) * 1e3,
             "ratio": statistics.median(pause / call for pause, call in figures)}}


def resolving(count, layout):
    # One round of resolutions per thread, each on a registry of its own.
    os.environ["TARVO_SCHEMA_PATH"] = os.path.join(base, "m100")
    locations = [location for _, location, _ in layout.requests]
    resolvers = [tarvo.GenericResolver(config_id=f"pause_threads_{{count}}_{{index}}_{{time.time_ns()}}")
                 for index in range(count)]
    for resolver in resolvers:
        for location in locations:
            assert resolver.context_from_path(location).status == success
    def round_of(index):
        resolver = resolvers[index]
        for location in locations:
            resolver.context_from_path(location)
        return len(locations)
    return round_of


def python_only(count, layout):
    # The floor: as many plain Python dictionary look-ups per round, which
    # hold the interpreter lock as the calls do.
    locations = {{location: index for index, (_, location, _) in enumerate(layout.requests)}}
    def round_of(index):
        found = 0
        for location in locations:
            found += locations[location] >= 0
        return found
    return round_of


def throughput(count, round_of):
    done = [0] * count
    start_line = threading.Barrier(count + 1)
    stop = threading.Event()
    def work(index):
        calls = 0
        start_line.wait()
        while not stop.is_set():
            calls += round_of(index)
        done[index] = calls
    threads = [threading.Thread(target=work, args=(index,)) for index in range(count)]
    for thread in threads:
        thread.start()
    start_line.wait()
    start = time.perf_counter()
    time.sleep(seconds)
    stop.set()
    for thread in threads:
        thread.join()
    return sum(done) / (time.perf_counter() - start)


figures = {{"first_load": ratio_of(first_load)}}
os.environ["TARVO_SCHEMA_PATH"] = os.path.join(base, "tag_schema")
tag_resolver = tarvo.GenericResolver(config_id="pause_glob_tag")
glob_tag(tag_resolver, -1)
figures["glob_tag"] = ratio_of(glob_tag, tag_resolver)
layout = resolve_bench.Layout(100, 200)
for name, work in (("threads", resolving), ("python_threads", python_only)):
    rates = {{}}
    for _ in range(rounds):
        for count in {counts!r}:
            rates.setdefault(count, []).append(throughput(count, work(count, layout)))
    one = statistics.median(rates[1])
    figures[name] = {{str(count): {{"calls_per_s": statistics.median(values),
                                  "ratio": statistics.median(values) / one}}
                     for count, values in rates.items()}}
print(json.dumps(figures))
'''


def write_fixtures(base):
    """The schema path of 5,000 files, the directory of 20,000 tagged files and the M=100 layout."""
    many = os.path.join(base, "many")
    os.mkdir(many)
    for index in range(SCHEMA_FILES):
        schema = {
            "uid": f"bench.many.s{index:05d}",
            "root_path": f"/bench/many/s{index:05d}",
            "segmenter": "FilesystemSegmenter",
            "paths": {"name": {"pattern": "([a-z]+)", "target": "name", "endpoint": f"e{index}"}},
        }
        with open(os.path.join(many, f"s{index:05d}.tarvo"), "w") as out:
            json.dump(schema, out)
    tagged = os.path.join(base, "tagged")
    os.mkdir(tagged)
    for index in range(TAGGED_FILES):
        open(os.path.join(tagged, f"shot_v{index:05d}.exr"), "w").close()
    open(os.path.join(tagged, f".shot_v{TAGGED_FILES - 1:05d}.approved"), "w").close()
    tag_schema = os.path.join(base, "tag_schema")
    os.mkdir(tag_schema)
    with open(os.path.join(tag_schema, "tagged.tarvo"), "w") as out:
        json.dump({
            "uid": "bench.tagged", "root_path": tagged, "segmenter": "FilesystemSegmenter",
            "paths": {"file": {"pattern": "(.+)", "target": "pattern",
                               "parse": {"expressions": ["$glob_tag({value}) -> file"],
                                         "targets": {"file": "file"}}}},
        }, out)
    m100 = os.path.join(base, "m100")
    os.mkdir(m100)
    sys.path.insert(0, HERE)
    import resolve_bench
    resolve_bench.Layout(100, 200).write_schemas(m100)


def measure(module, base, rounds, seconds):
    script = CHILD.format(bench=HERE, counts=THREAD_COUNTS)
    environment = dict(os.environ, PYTHONPATH=os.path.abspath(module), PYTHONDONTWRITEBYTECODE="1")
    finished = subprocess.run([sys.executable, "-c", script, base, str(rounds), str(seconds)],
                              env=environment, capture_output=True, text=True)
    if finished.returncode != 0:
        raise SystemExit(f"{module}: the measurement failed\n{finished.stderr}")
    return json.loads(finished.stdout.strip().splitlines()[-1])


def print_report(results):
    width = max([len(module) for module in results] + [28]) + 2
    print("longest pause of a 1 ms ticker / call time (target < 0.25), median of rounds")
    for name, text in (("first_load", f"first resolution, {SCHEMA_FILES} schema files"),
                       ("glob_tag", f"glob_tag in {TAGGED_FILES} files")):
        print(f"  {text}")
        for module, figures in results.items():
            entry = figures[name]
            print(f"    {module:<{width}} pause {entry['pause_ms']:8.1f} ms   call {entry['call_ms']:8.1f} ms"
                  f"   ratio {entry['ratio']:.2f}")
    print("threads each resolving on a registry of its own at M=100: total calls/s, ratio to one thread"
          " (target >= 0.8 at 4)")
    for module, figures in results.items():
        for name, label in (("threads", module), ("python_threads", "floor: plain Python look-ups")):
            cells = "   ".join(f"{count}: {entry['calls_per_s']:9.0f}/s {entry['ratio']:.2f}x"
                               for count, entry in figures[name].items())
            print(f"    {label:<{width}} {cells}")


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--module", action="append",
                        help="directory of a build of the module (repeat to compare builds)")
    parser.add_argument("--quick", action="store_true", help="fewer rounds and shorter runs")
    parser.add_argument("--json", action="store_true", help="print the figures as JSON")
    return parser.parse_args()


def main():
    arguments = parse_arguments()
    modules = arguments.module or [os.path.join(ROOT, "build", "lib")]
    rounds, seconds = (3, 0.5) if arguments.quick else (5, 1.0)
    with tempfile.TemporaryDirectory(prefix="tarvo_thread_pause_bench_") as base:
        write_fixtures(base)
        results = {module: measure(module, base, rounds, seconds) for module in modules}
    if arguments.json:
        json.dump(results, sys.stdout, indent=2)
        print()
    else:
        print_report(results)
    return 0


if __name__ == "__main__":
    sys.exit(main())
