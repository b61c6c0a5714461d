"""The Python example: sample locations parsed into context, then contexts
formatted as locations, through the Python module.

Run it with TARVO_SCHEMA_PATH pointing at examples/schemas and
examples/photo_archive, and the directory that holds the built module on
PYTHONPATH (scripts/run-example.sh does both).
"""

import json

import tarvo

LOCATIONS = [
    "/studio/projects/aurora/seq/sq010/sh0100/comp/v003/aurora_sh0100_comp_v003.1001.exr",
    "/studio/projects/aurora/seq/sq010/sh0100/anim/v012/aurora_sh0100_anim_v012.mov",
    "/studio/projects/aurora/seq/sq010/sh0100",
    "/studio/projects/aurora/seq/sq010/sh0100/comp/v003/aurora_sh0100_comp_v003.1001.exr/notes.txt",
    "s3://studio-assets/assets/character/heroBot?v=7&lod=high",
    "/archive/photos/2024/2024-07-14_harbour-festival/raw/DSC_0007.cr3",
    "/somewhere/else.txt",
]

CONTEXTS = [
    ({"project": "aurora", "sequence": 10, "shot": 100, "task": "comp", "version": 4, "frame": 1001},
     "comp_frame"),
    ({"project": "aurora", "sequence": 20, "shot": 300, "task": "anim", "version": 1}, "anim_movie"),
    ({"project": "aurora", "sequence": 10, "shot": 100}, "shot"),
    ({"project": "aurora", "sequence": 10}, "shot"),
    ({"bucket": "studio-assets", "kind": "prop", "asset": "lamp"}, "asset"),
    ({"year": 2024, "month": 7, "day": 14, "event": "harbour-festival", "camera": "IMG", "number": 42},
     "raw"),
]


def status_text(status):
    names = [flag.name for flag in tarvo.ResolverStatus.__members__.values()
             if int(flag) and int(status & flag)]
    return "|".join(names) or "NONE"


def show_location(resolver, location):
    result = resolver.context_from_path(location)
    print(location)
    print("  status:   " + status_text(result.status))
    print("  schema:   " + (result.schema_uid or "-"))
    print("  endpoint: " + (result.schema_endpoint or "-"))
    print("  matched:  " + (result.resolved_path or "-"))
    if result.unresolved_path:
        print("  rest:     " + result.unresolved_path)
    print("  context:  " + json.dumps(result.context, sort_keys=True))
    print()


def show_context(resolver, context, endpoint):
    result = resolver.path_from_context(context, endpoint=endpoint)
    print(json.dumps(context, sort_keys=True) + " -> " + endpoint)
    print("  status:   " + status_text(result.status))
    print("  location: " + (result.resolved_path or "-"))
    if result.missing_context:
        print("  missing:  " + ", ".join(result.missing_context))
    print()


def main():
    resolver = tarvo.GenericResolver()
    print("== Locations to context (Python)\n")
    for location in LOCATIONS:
        show_location(resolver, location)
    print("== Context to locations (Python)\n")
    for context, endpoint in CONTEXTS:
        show_context(resolver, context, endpoint)


if __name__ == "__main__":
    main()
