#!/usr/bin/env python3
"""Measures schema discovery at scale: many small schema files (with or without
one shared import each) and one very large schema file.

    PYTHONPATH=build/lib python3.13 bench/schema_scale.py imports 10000
    PYTHONPATH=build/lib python3.13 bench/schema_scale.py plain 10000
    PYTHONPATH=build/lib python3.13 bench/schema_scale.py large 50

Each run writes its schema tree into a temporary directory, then reports the
time and peak memory of a first resolver's first answer and the time of a
second resolver's discovery on the same registry (built schemas shared).
"""

import os
import resource
import sys
import tempfile
import time

SCHEMA = """{{
  uid: 's{index}',
  root_path: '/data/s{index}',
  segmenter: 'FilesystemSegmenter',
{imports}  paths: {{ item: {{ pattern: '(\\\\w+)', target: 'item', template: 'named' }} }},
}}
"""

COMMON = """{
  templates: { named: { format: '{item}' } },
  aliases: { up: 'tarvo.impl.functors.case_conversion.UpperCase' },
  config: { variables: { site: 'main' } },
}
"""


def write_small_files(directory, count, with_import):
    imports = "  import: ['./common'],\n" if with_import else ""
    with open(os.path.join(directory, "common.tarvo"), "w") as out:
        out.write(COMMON)
    for index in range(count):
        with open(os.path.join(directory, f"s{index}.tarvo"), "w") as out:
            out.write(SCHEMA.format(index=index, imports=imports))
    return "/data/s0/x"


def write_large_file(directory, megabytes):
    """One schema whose segment tree holds enough segments to fill the size."""
    target = megabytes * 1024 * 1024
    with open(os.path.join(directory, "large.tarvo"), "w") as out:
        out.write("{\n  uid: 'large',\n  root_path: '/data/large',\n")
        out.write("  segmenter: 'FilesystemSegmenter',\n  paths: {\n")
        written = 0
        index = 0
        while written < target:
            entry = (f"    seg{index:08d}: {{ pattern: 'seg{index:08d}_(\\\\d+)', "
                     f"targets: {{ n{index % 97}: {{ group: 1, type: 'int' }} }}, "
                     f"format: 'seg{index:08d}_{{n{index % 97}:04d}}',\n"
                     f"      paths: {{ leaf: {{ pattern: '([a-z]+)', target: 'leaf' }} }} }},\n")
            out.write(entry)
            written += len(entry)
            index += 1
        out.write("  },\n}\n")
    # The first segment: the answer measures reading and building the schema,
    # not a walk past every sibling segment.
    return "/data/large/seg00000000_7/abc"


def main():
    kind = sys.argv[1] if len(sys.argv) > 1 else "imports"
    amount = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    with tempfile.TemporaryDirectory(prefix="tarvo_scale_") as directory:
        if kind == "large":
            location = write_large_file(directory, amount)
        else:
            location = write_small_files(directory, amount, kind == "imports")
        os.environ["TARVO_SCHEMA_PATH"] = directory

        import tarvo

        start = time.perf_counter()
        first = tarvo.GenericResolver(tarvo.TarvoParseOptions(), "", "scale")
        answer = first.context_from_path(location)
        first_answer = time.perf_counter() - start

        start = time.perf_counter()
        second = tarvo.GenericResolver(tarvo.TarvoParseOptions(), "", "scale")
        second.context_from_path(location)
        second_answer = time.perf_counter() - start

        peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
        print(f"{kind} {amount}: status {int(answer.status)}, first answer {first_answer:.2f} s, "
              f"second resolver {second_answer:.2f} s, peak memory {peak:.0f} MB")


if __name__ == "__main__":
    main()
