#!/usr/bin/env python3
"""Resolution speed from Python against plain-Python floors, on generated layouts.

    PYTHONPATH=build/lib python3.13 bench/resolve_bench.py [--quick] [--json] [--check-only]

For each size M (10, 100 and 1000 templates) a production-like layout is
written into a temporary directory: M/10 filesystem roots (/prod/showNNN), one
schema file per root as a studio would keep one file per show, each holding 10
sibling layouts below a {project} directory, 5 to 8 segments deep, with typed
fields ({version:03d} and the like) and an endpoint per layout. The schemas
import their shared segment templates from one file, as the shipped examples do.

From known contexts 2000 matching locations are generated, so every answer is
known; a sample of them is checked before anything is timed. Measured side by
side in the same process, per operation:

- read: a location to its context. tarvo: context_from_path, status compared
  with ResolverStatus.SUCCESS, .context read once. Floor: a dict from root to
  that root's precompiled full-path `re` patterns, first fullmatch, groupdict,
  int() of the typed fields.
- write: a context to its location. tarvo: path_from_context told the endpoint
  and the schema uid, and told the endpoint alone, status checked and
  .resolved_path read once. Floor: the template looked up in a dict by
  (schema uid, endpoint) and filled with str.format.
- cold start (M=1000): a fresh interpreter importing tarvo, building a resolver
  and giving its first answer, against one compiling the same templates with
  `re` and giving the same answer.

Figures are medians over rounds; the ratios are those the speed targets name.
--quick runs M=10 and 100 with fewer locations and rounds; --check-only checks
every answer of a sample and times nothing; --json prints the figures as JSON.
"""

import argparse
import gc
import json
import os
import random
import re
import statistics
import subprocess
import sys
import tempfile
import time

TEMPLATES_PER_ROOT = 10
SAMPLE_SIZE = 200

# Shared segment templates, imported by every root's schema.
COMMON_TEMPLATES = {
    "sequence": {"pattern": r"sq(\d{3})", "targets": {"sequence": {"group": 1, "type": "int"}},
                 "format": "sq{sequence:03d}"},
    "shot": {"pattern": r"sh(\d{4})", "targets": {"shot": {"group": 1, "type": "int"}},
             "format": "sh{shot:04d}"},
    "version": {"pattern": r"v(\d{3})", "targets": {"version": {"group": 1, "type": "int"}},
                "format": "v{version:03d}"},
    "resolution": {"pattern": r"(\d+)x(\d+)",
                   "targets": {"width": {"group": 1, "type": "int"},
                               "height": {"group": 2, "type": "int"}},
                   "format": "{width}x{height}"},
}

WORDS = ["aurora", "borealis", "cinder", "delta", "ember", "fjord", "glacier", "harbor",
         "island", "juniper", "kestrel", "lagoon", "meadow", "nimbus", "orchid", "prairie"]
RESOLUTIONS = [(1920, 1080), (2048, 858), (3840, 2160), (1280, 720)]


def word_field(name, pattern=r"[a-z][a-z0-9_]*"):
    return {"schema": {"pattern": f"({pattern})", "target": name},
            "floor": f"(?P<{name}>{pattern})", "ints": [], "format": "{" + name + "}",
            "values": lambda rng: {name: rng.choice(WORDS)}}


def options_field(name, options):
    return {"schema": {"options": options, "target": name},
            "floor": f"(?P<{name}>{'|'.join(options)})", "ints": [], "format": "{" + name + "}",
            "values": lambda rng: {name: rng.choice(options)}}


def template_field(name, floor, ints, values):
    return {"schema": {"template": name}, "floor": floor, "ints": ints,
            "format": COMMON_TEMPLATES[name]["format"], "values": values}


# Every kind of segment a layout is built from: its schema entry, its part of the
# floor's full-path pattern, the typed fields it stores, its write format and a
# maker of context values for it.
SEGMENTS = {
    "project": word_field("project"),
    "layer": word_field("layer", "[a-z]+"),
    "element": word_field("element", "[a-z]+"),
    "asset": word_field("asset", "[a-z]+"),
    "variant": word_field("variant", "[a-z]+"),
    "reel": word_field("reel", "[a-z]+"),
    "asset_type": options_field("asset_type", ["char", "env", "prop", "veh"]),
    "task": options_field("task", ["anim", "layout", "previs"]),
    "sequence": template_field("sequence", r"sq(?P<sequence>\d{3})", ["sequence"],
                               lambda rng: {"sequence": rng.randrange(1, 1000)}),
    "shot": template_field("shot", r"sh(?P<shot>\d{4})", ["shot"],
                           lambda rng: {"shot": rng.randrange(1, 10000)}),
    "version": template_field("version", r"v(?P<version>\d{3})", ["version"],
                              lambda rng: {"version": rng.randrange(1, 1000)}),
    "resolution": template_field("resolution", r"(?P<width>\d+)x(?P<height>\d+)", ["width", "height"],
                                 lambda rng: dict(zip(("width", "height"), rng.choice(RESOLUTIONS)))),
    "frame_file": {
        "schema": {"pattern": r"([a-z0-9_]+)_v(\d{3})\.(\d{4})\.exr",
                   "targets": {"name": {"group": 1}, "frame": {"group": 3, "type": "int"}},
                   "format": "{name}_v{version:03d}.{frame:04d}.exr"},
        "floor": r"(?P<name>[a-z0-9_]+)_v\d{3}\.(?P<frame>\d{4})\.exr", "ints": ["frame"],
        "format": "{name}_v{version:03d}.{frame:04d}.exr",
        "values": lambda rng: {"name": rng.choice(WORDS), "frame": rng.randrange(1001, 1241)}},
    "movie_file": {
        "schema": {"pattern": r"([a-z0-9_]+)_v(\d{3})\.mov", "targets": {"name": {"group": 1}},
                   "format": "{name}_v{version:03d}.mov"},
        "floor": r"(?P<name>[a-z0-9_]+)_v\d{3}\.mov", "ints": [],
        "format": "{name}_v{version:03d}.mov",
        "values": lambda rng: {"name": rng.choice(WORDS)}},
    "texture_file": {
        "schema": {"pattern": r"([a-z0-9_]+)_(\d{4})\.(tif|exr)",
                   "targets": {"name": {"group": 1}, "udim": {"group": 2, "type": "int"},
                               "ext": {"group": 3}},
                   "format": "{name}_{udim:04d}.{ext}"},
        "floor": r"(?P<name>[a-z0-9_]+)_(?P<udim>\d{4})\.(?P<ext>tif|exr)", "ints": ["udim"],
        "format": "{name}_{udim:04d}.{ext}",
        "values": lambda rng: {"name": rng.choice(WORDS), "udim": rng.randrange(1001, 1011),
                               "ext": rng.choice(["tif", "exr"])}},
}

# The ten sibling layouts below {project}: a fixed directory naming the layout,
# then its segments; with the project they are 5 to 8 segments deep.
LAYOUTS = [
    ("plates", ["sequence", "shot", "version"]),
    ("renders", ["sequence", "shot", "layer", "version"]),
    ("comp", ["sequence", "shot", "version", "resolution", "frame_file"]),
    ("anim", ["sequence", "shot", "task", "version", "resolution", "movie_file"]),
    ("assets", ["asset_type", "asset", "version"]),
    ("textures", ["asset", "variant", "version", "texture_file"]),
    ("lighting", ["sequence", "shot", "layer", "version", "frame_file"]),
    ("fx", ["sequence", "shot", "element", "version", "resolution", "frame_file"]),
    ("editorial", ["reel", "version", "movie_file"]),
    ("elements", ["element", "variant", "version", "resolution"]),
]


class Template:
    """One layout of one root: what the schema declares and what the floors use."""

    def __init__(self, root_name, layout):
        kind, segment_kinds = layout
        segments = [SEGMENTS[name] for name in segment_kinds]
        self.uid = f"prod.{root_name}"
        self.root = f"/prod/{root_name}"
        self.endpoint = f"{root_name}_{kind}"
        self.kind = kind
        self.segment_kinds = segment_kinds
        self.segments = segments
        self.format = "/".join([self.root, "{project}", kind] + [s["format"] for s in segments])
        self.pattern = "/".join([re.escape(self.root), SEGMENTS["project"]["floor"], kind]
                                + [s["floor"] for s in segments])
        self.ints = [field for s in segments for field in s["ints"]]

    def schema_branch(self):
        """The layout's branch below the project segment: a chain ending at the endpoint."""
        child = None
        for name, segment in reversed(list(zip(self.segment_kinds, self.segments))):
            entry = dict(segment["schema"])
            if child is None:
                entry["endpoint"] = self.endpoint
            else:
                entry["paths"] = child
            child = {name: entry}
        return {"pattern": self.kind, "paths": child}

    def make_context(self, rng):
        context = SEGMENTS["project"]["values"](rng)
        for segment in self.segments:
            context.update(segment["values"](rng))
        return context


class Layout:
    """The templates of one size M, their schema files and the sample requests."""

    def __init__(self, size, count, seed=17):
        roots = [f"show{index:03d}" for index in range(size // TEMPLATES_PER_ROOT)]
        self.size = size
        self.templates = [Template(root, layout) for root in roots for layout in LAYOUTS]
        rng = random.Random(seed + size)
        self.requests = []
        for _ in range(count):
            template = rng.choice(self.templates)
            context = template.make_context(rng)
            self.requests.append((template, template.format.format(**context), context))

    def write_schemas(self, directory):
        with open(os.path.join(directory, "studio_templates.tarvo"), "w") as out:
            json.dump({"templates": COMMON_TEMPLATES}, out, indent=1)
        by_root = {}
        for template in self.templates:
            by_root.setdefault(template.uid, []).append(template)
        for uid, templates in by_root.items():
            schema = {
                "uid": uid,
                "root_path": templates[0].root,
                "segmenter": "FilesystemSegmenter",
                "import": ["./studio_templates"],
                "paths": {"project": {**SEGMENTS["project"]["schema"],
                                      "paths": {t.kind: t.schema_branch() for t in templates}}},
            }
            with open(os.path.join(directory, uid + ".tarvo"), "w") as out:
                json.dump(schema, out, indent=1)


# The floors: the least a resolver written in plain Python does.

def root_of(location):
    """The first two directories of a location: the roots are /prod/showNNN."""
    return location[:location.index("/", location.index("/", 1) + 1)]


def floor_read_index(templates):
    # Caseless, as schema patterns are unless a schema asks otherwise.
    index = {}
    for template in templates:
        pattern = re.compile(template.pattern, re.IGNORECASE)
        index.setdefault(template.root, []).append((pattern, template.ints))
    return index


def floor_read(index, location):
    for pattern, ints in index[root_of(location)]:
        match = pattern.fullmatch(location)
        if match:
            context = match.groupdict()
            for field in ints:
                context[field] = int(context[field])
            return context
    return None


def floor_write_index(templates):
    return {(template.uid, template.endpoint): template.format for template in templates}


def floor_write(index, uid, endpoint, context):
    return index[(uid, endpoint)].format(**context)


# What tarvo does for the same requests; each gives the answer or None.

def make_tarvo_operations(tarvo):
    success = tarvo.ResolverStatus.SUCCESS

    def read(resolver, location):
        result = resolver.context_from_path(location)
        if result.status != success:
            return None
        return result.context

    def write(resolver, context, endpoint, uid=None):
        result = resolver.path_from_context(context, endpoint=endpoint, schema=uid)
        if result.status != success:
            return None
        return result.resolved_path

    return read, write


def same(answer, expected):
    """Equal, with the same type for every value: 3 is not "3", 3.0 or True."""
    if isinstance(expected, dict):
        return (isinstance(answer, dict) and answer == expected
                and all(type(answer[key]) is type(value) for key, value in expected.items()))
    return type(answer) is type(expected) and answer == expected


class Runner:
    """One size M: the layout on disk, a resolver on it and the floors' indexes."""

    def __init__(self, tarvo, layout, directory):
        self.layout = layout
        layout.write_schemas(directory)
        # Discovery reads the search path on the resolver's first operation; a
        # registry of its own per size keeps the sizes' schemas apart.
        os.environ["TARVO_SCHEMA_PATH"] = directory
        self.resolver = tarvo.GenericResolver(config_id=f"resolve_bench_{layout.size}")
        self.read, self.write = make_tarvo_operations(tarvo)
        self.read(self.resolver, layout.requests[0][1])
        self.read_index = floor_read_index(layout.templates)
        self.write_index = floor_write_index(layout.templates)

    def operations(self):
        """Name and timed loop of each measured operation, floors first."""
        requests = self.layout.requests
        resolver, read, write = self.resolver, self.read, self.write
        read_index, write_index = self.read_index, self.write_index

        def floor_read_all():
            for _, location, _ in requests:
                floor_read(read_index, location)

        def tarvo_read_all():
            for _, location, _ in requests:
                read(resolver, location)

        def floor_write_all():
            for template, _, context in requests:
                floor_write(write_index, template.uid, template.endpoint, context)

        def tarvo_write_uid_all():
            for template, _, context in requests:
                write(resolver, context, template.endpoint, template.uid)

        def tarvo_write_endpoint_all():
            for template, _, context in requests:
                write(resolver, context, template.endpoint)

        return [("read_floor", floor_read_all), ("read", tarvo_read_all),
                ("write_floor", floor_write_all), ("write_uid_endpoint", tarvo_write_uid_all),
                ("write_endpoint", tarvo_write_endpoint_all)]

    def check(self, sample):
        """Every answer of the sample, from tarvo and from the floors; the failures."""
        failures = []
        for template, location, context in sample:
            answers = {
                "read_floor": (floor_read(self.read_index, location), context),
                "read": (self.read(self.resolver, location), context),
                "write_floor": (floor_write(self.write_index, template.uid, template.endpoint, context),
                                location),
                "write_uid_endpoint": (self.write(self.resolver, context, template.endpoint, template.uid),
                                       location),
                "write_endpoint": (self.write(self.resolver, context, template.endpoint), location),
            }
            for name, (answer, expected) in answers.items():
                if answer is not None and name == "read":
                    answer = answer.to_dict()
                if not same(answer, expected):
                    failures.append(f"M={self.layout.size} {name}: {location}: got {answer!r}, "
                                    f"expected {expected!r}")
        return failures

    def measure(self, rounds):
        """Median microseconds per request of every operation, rounds interleaved."""
        operations = self.operations()
        times = {name: [] for name, _ in operations}
        count = len(self.layout.requests)
        gc_was_enabled = gc.isenabled()
        gc.disable()
        try:
            for _ in range(rounds):
                for name, loop in operations:
                    start = time.perf_counter()
                    loop()
                    times[name].append((time.perf_counter() - start) / count * 1e6)
        finally:
            if gc_was_enabled:
                gc.enable()
        return {name: statistics.median(values) for name, values in times.items()}


# Cold start: each side in a fresh interpreter, timed inside it from before the
# import to the first answer.

COLD_TARVO = """
import sys, time
start = time.perf_counter()
import tarvo
resolver = tarvo.GenericResolver()
result = resolver.context_from_path(sys.argv[1])
elapsed = time.perf_counter() - start
assert result.status == tarvo.ResolverStatus.SUCCESS, int(result.status)
print(elapsed)
"""

COLD_RE = """
import json, sys, time
with open(sys.argv[2]) as source:
    patterns = json.load(source)
start = time.perf_counter()
import re
compiled = [re.compile(pattern, re.IGNORECASE) for pattern in patterns]
answer = next(p.fullmatch(sys.argv[1]) for p in compiled if p.fullmatch(sys.argv[1]))
elapsed = time.perf_counter() - start
assert answer
print(elapsed)
"""


def cold_start(layout, directory, rounds):
    """Median milliseconds from import to first answer: tarvo and compiling with re."""
    patterns_file = os.path.join(directory, "patterns.json")
    with open(patterns_file, "w") as out:
        json.dump([template.pattern for template in layout.templates], out)
    location = layout.requests[0][1]
    env = dict(os.environ, TARVO_SCHEMA_PATH=directory)
    figures = {"tarvo": [], "re": []}
    for _ in range(rounds):
        for name, script in (("tarvo", COLD_TARVO), ("re", COLD_RE)):
            output = subprocess.run([sys.executable, "-c", script, location, patterns_file],
                                    env=env, check=True, capture_output=True, text=True).stdout
            figures[name].append(float(output.split()[-1]) * 1e3)
    return {name: statistics.median(values) for name, values in figures.items()}


TARGETS = [
    # name, what it is, limit
    ("read_vs_floor_m100", "location to context at M=100 / re floor", 1.5),
    ("read_m1000_vs_m10", "location to context at M=1000 / at M=10", 1.2),
    ("write_uid_vs_floor_m100", "context to location, uid+endpoint, at M=100 / str.format floor", 5.0),
    ("write_endpoint_vs_uid", "context to location, endpoint alone / uid+endpoint, worst M", 1.5),
    ("cold_start_vs_re", "cold start at M=1000 / compiling the same templates with re", None),
]


def ratios(per_size, cold):
    found = {}
    if 100 in per_size:
        found["read_vs_floor_m100"] = per_size[100]["read"] / per_size[100]["read_floor"]
        found["write_uid_vs_floor_m100"] = (per_size[100]["write_uid_endpoint"]
                                            / per_size[100]["write_floor"])
    if 10 in per_size and 1000 in per_size:
        found["read_m1000_vs_m10"] = per_size[1000]["read"] / per_size[10]["read"]
    found["write_endpoint_vs_uid"] = max(figures["write_endpoint"] / figures["write_uid_endpoint"]
                                         for figures in per_size.values())
    if cold:
        found["cold_start_vs_re"] = cold["tarvo"] / cold["re"]
    return found


def print_report(per_size, cold, found):
    columns = ["read_floor", "read", "write_floor", "write_uid_endpoint", "write_endpoint"]
    print("microseconds per request, median of rounds")
    print(f"{'M':>6}" + "".join(f"{name:>20}" for name in columns))
    for size, figures in per_size.items():
        print(f"{size:>6}" + "".join(f"{figures[name]:>20.2f}" for name in columns))
    print()
    print("ratios side by side")
    for size, figures in per_size.items():
        print(f"  M={size}: read/floor {figures['read'] / figures['read_floor']:.2f}, "
              f"uid+endpoint/floor {figures['write_uid_endpoint'] / figures['write_floor']:.2f}, "
              f"endpoint/floor {figures['write_endpoint'] / figures['write_floor']:.2f}, "
              f"endpoint/uid+endpoint {figures['write_endpoint'] / figures['write_uid_endpoint']:.2f}")
    if cold:
        print(f"  cold start at M=1000: tarvo {cold['tarvo']:.1f} ms, re {cold['re']:.1f} ms")
    print()
    print("targets")
    for name, text, limit in TARGETS:
        if name not in found:
            continue
        verdict = "" if limit is None else ("  met" if found[name] <= limit else "  NOT met")
        bound = "" if limit is None else f" (target <= {limit})"
        print(f"  {text}: {found[name]:.2f}{bound}{verdict}")


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true",
                        help="M=10 and 100 only, fewer locations and rounds: runs in seconds")
    parser.add_argument("--check-only", action="store_true",
                        help="check a sample of answers, time nothing")
    parser.add_argument("--json", action="store_true", help="print the figures as JSON")
    parser.add_argument("--rounds", type=int, help="rounds per measurement (default 5, quick 3)")
    return parser.parse_args()


def main():
    arguments = parse_arguments()
    sizes = [10, 100] if arguments.quick else [10, 100, 1000]
    count = 200 if arguments.quick else 2000
    rounds = arguments.rounds or (3 if arguments.quick else 5)

    import tarvo

    per_size = {}
    failures = []
    cold = None
    with tempfile.TemporaryDirectory(prefix="tarvo_resolve_bench_") as base:
        for size in sizes:
            directory = os.path.join(base, f"m{size}")
            os.mkdir(directory)
            layout = Layout(size, count)
            runner = Runner(tarvo, layout, directory)
            sample = random.Random(size).sample(layout.requests, min(SAMPLE_SIZE, count))
            failures += runner.check(sample)
            if failures or arguments.check_only:
                continue
            per_size[size] = runner.measure(rounds)
            if size == 1000:
                cold = cold_start(layout, directory, rounds)

    if failures:
        print(f"{len(failures)} wrong answers, first ones:", file=sys.stderr)
        print("\n".join(failures[:10]), file=sys.stderr)
        return 1
    if arguments.check_only:
        print(f"answers checked: {min(SAMPLE_SIZE, count)} requests at M = {sizes}, all right")
        return 0
    found = ratios(per_size, cold)
    if arguments.json:
        json.dump({"microseconds": {str(size): figures for size, figures in per_size.items()},
                   "cold_start_ms": cold, "ratios": found,
                   "limits": {name: limit for name, _, limit in TARGETS if limit is not None}},
                  sys.stdout, indent=2)
        print()
    else:
        print_report(per_size, cold, found)
    return 0


if __name__ == "__main__":
    sys.exit(main())
