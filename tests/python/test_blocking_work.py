"""Other threads run while a call reads schema files or lists directories, and find the core whole.

A call into the core holds the interpreter lock, except while it waits on the
file system: discovery reading and parsing the schema files, and the glob and
glob_tag functors listing their directory. Each case drives one of those
stretches while another thread, which can only run then, clears the registry,
loads it again, replaces its functors, edits the live schema, or lets the
process exit. The other thread checks that the call was inside the core
(not in Python code) while it acted. Each case runs in a child interpreter
with a watchdog: a deadlock is a child that does not finish, reported with
the tracebacks faulthandler dumps; a crash or a sanitizer's report in its
output fails the case too. An exit into a listing runs again several times
with the shutdown held back until the listing thread wants the lock.
"""

import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

# Far above what any case needs; a child still running then is stuck.
CHILD_SECONDS = 120
# Enough entries that a listing outlasts the wake-up of a waiting thread.
LISTED_FILES = 10000
NEWEST = f"shot_v{LISTED_FILES:05d}.exr"
SANITIZER_MARKS = ["ERROR: AddressSanitizer", "runtime error:", "SUMMARY:"]
# How many times each exit into a listing runs, a few at once.
EXIT_RUNS = 6
PARALLEL_RUNS = 4

PRELUDE = """
import dis, faulthandler, os, shutil, sys, threading, time
faulthandler.dump_traceback_later({seconds}, exit=True)
from tarvo import (FormatResult, GenericResolver, ParseResult, ResolvedValue, ResolverStatus,
                   TarvoFunctorInfo)
from tarvo.core import FileSchemaLoader, Registry

FILES, SCHEMAS, NEWEST = {files!r}, {schemas!r}, {newest!r}
SUCCESS = ResolverStatus.SUCCESS
MAIN = threading.main_thread().ident
configs = iter(range(1000))


class Mark:
    '''Runs after the listing, in the same call: until it has, the call has not gone past it.'''
    def __init__(self, target):
        self.target = target
    def parse(self, inputs, outputs, context):
        self.target.marked = True
        return ParseResult(success=True, message="Success", outputs={{o.name: ResolvedValue(True) for o in outputs}})
    def format(self, inputs, context):
        return FormatResult(success=False, message="unused")


class Target:
    '''One registry of its own, warmed up: discovery done and the schema built.'''
    def __init__(self, region, schemas):
        self.region, self.schemas = region, schemas
        self.config = "blocking.%s.%d" % (region, next(configs))
        self.uid = "blk." + region.replace("loader", "glob_tag")
        self.marked = False
        Registry.instance(self.config).register_functor(TarvoFunctorInfo(uid="tests.blk.Mark", name="mark"),
                                                        Mark(self))
        self.aim(1)
        os.environ["TARVO_SCHEMA_PATH"] = schemas
        assert self.resolve().status == SUCCESS
        self.marked = False

    def aim(self, number):
        '''The location the next calls resolve; glob lists each name it has not seen.'''
        name = "shot_v%05d.exr" % number
        self.location = os.path.join(FILES, "shot_v%TAG%.exr" if self.uid == "blk.glob_tag" else name)
        self.expected = NEWEST if self.uid == "blk.glob_tag" else name

    def resolve(self):
        return GenericResolver(config_id=self.config).context_from_path(self.location)


class Replacement:
    '''Answers as the built-in functor it replaces would.'''
    def __init__(self, name):
        self.name = name
    def parse(self, inputs, outputs, context):
        value = NEWEST if self.name == "glob_tag" else str(inputs[0])
        return ParseResult(success=True, message="Success", outputs={{o.name: ResolvedValue(value) for o in outputs}})
    def format(self, inputs, context):
        return FormatResult(success=False, message="unused")


def clear(target):
    Registry.instance(target.config).clear()

def reload(target):
    os.environ["TARVO_SCHEMA_PATH"] = target.schemas
    target.resolve()

def replace_functors(target):
    registry = Registry.instance(target.config)
    for name in ("glob", "glob_tag"):
        registry.register_functor(registry.get_functor_info(name), Replacement(name))

def edit_live_schema(target):
    schema = Registry.instance(target.config).get_schema(target.uid)
    if schema is not None:
        segment = schema.root_segments[0]
        segment.parse = [{{"expressions": ["$glob_tag({{value}}) -> other"], "targets": {{"other": "other"}}}}]
        segment.pattern = "(nothing)"
        schema.root_segments = []

ACTS = {{"clear": clear, "reload": reload, "replace_functors": replace_functors,
         "edit_live_schema": edit_live_schema}}


def main_is_inside(call_code, target):
    '''Whether the main thread is inside its call into the core, before the walk reached Mark.

    Its innermost frame then is the caller's, at the call; the interpreter also
    lets its lock go there right after a call returns, by which time Mark has run.
    '''
    frame = sys._current_frames()[MAIN]
    at_call = frame.f_code is call_code and dis.opname[frame.f_code.co_code[frame.f_lasti]] == "CALL"
    return at_call and not target.marked


def check(target, act, result, strict):
    if strict:
        assert result.status == SUCCESS, (act, result.status)
        assert result.context["file"] == target.expected, (act, result.context.to_dict())
    # Whatever happened meanwhile, the registry takes a load again.
    os.environ["TARVO_SCHEMA_PATH"] = target.schemas
    FileSchemaLoader(Registry.instance(target.config)).preload()
    assert Registry.instance(target.config).get_schema_info(target.uid) is not None


def in_listing(region, act):
    '''Another thread acts while a call lists a directory; tried until it acts inside it.'''
    go, acted = threading.Event(), threading.Event()
    state = {{}}
    def other():
        while True:
            go.wait()
            go.clear()
            if state.get("stop"):
                return
            state["inside"] = main_is_inside(state["code"], state["target"])
            ACTS[act](state["target"])
            acted.set()
    thread = threading.Thread(target=other, daemon=True)
    thread.start()
    for attempt in range(1, 31):
        target = state["target"] = Target(region, os.path.join(SCHEMAS, region))
        target.aim(attempt + 1)
        resolver = GenericResolver(config_id=target.config)
        def call():
            return resolver.context_from_path(target.location)
        state["code"] = call.__code__
        go.set()
        result = call()
        assert acted.wait(30)
        acted.clear()
        check(target, act, result, act in ("reload", "replace_functors"))
        if state["inside"]:
            break
    state["stop"] = True
    go.set()
    thread.join()
    assert state["inside"], "the other thread never ran while the call listed the directory"


def gated_schemas():
    '''A copy of the loader's schemas whose import is a FIFO: reading it waits for a writer.'''
    directory = os.path.join(os.environ["TMPDIR"], "gate.%d" % next(configs))
    shutil.copytree(os.path.join(SCHEMAS, "loader"), directory)
    return directory


def close_gate(gate):
    '''Opens the FIFO for writing, once the reader has it open, and puts a plain file in its place.'''
    writer = os.open(gate, os.O_WRONLY)
    os.rename(gate, gate + ".fifo")
    shutil.copy(gate + ".plain", gate)
    return writer


def in_discovery(act):
    '''Another thread acts while a first resolution's discovery waits for a schema file.'''
    schemas = gated_schemas()
    target = Target("loader", schemas)
    gate = os.path.join(schemas, "gate.tarvo")
    os.remove(gate)
    os.mkfifo(gate)
    state = {{}}
    resolver = GenericResolver(config_id=target.config)
    def call():
        return resolver.context_from_path(target.location)
    def other():
        writer = close_gate(gate)
        state["inside"] = main_is_inside(call.__code__, target)
        ACTS[act](target)
        os.write(writer, b"{{templates: {{}}}}")
        os.close(writer)
    thread = threading.Thread(target=other)
    thread.start()
    result = call()
    thread.join()
    assert state["inside"], "the other thread did not run while the call read the schema files"
    check(target, act, result, act in ("reload", "replace_functors"))
"""

CASES = {}
for region in ("glob", "glob_tag"):
    for act in ("clear", "reload", "replace_functors", "edit_live_schema"):
        CASES[f"{act} while {region} lists"] = f"in_listing({region!r}, {act!r})"
for act in ("clear", "reload", "replace_functors", "edit_live_schema"):
    CASES[f"{act} while discovery reads"] = f"in_discovery({act!r})"

# The process exits while another thread is inside such a stretch: exit does
# not wait for it, and when it wants the lock back from an interpreter that is
# shutting down it stays where it is instead of unwinding through the core.
for region in ("glob", "glob_tag"):
    CASES[f"exit while {region} lists"] = f"""
        target = Target({region!r}, os.path.join(SCHEMAS, {region!r}))
        resolver = GenericResolver(config_id=target.config)
        calls = []
        def spin():
            while True:
                calls.append(resolver.context_from_path(target.location).status)
        threading.Thread(target=spin, daemon=True).start()
        while len(calls) < 3:
            time.sleep(0.001)
        assert set(calls) == {{SUCCESS}}
    """
CASES["exit while discovery reads"] = """
    schemas = gated_schemas()
    target = Target("loader", schemas)
    gate = os.path.join(schemas, "gate.tarvo")
    os.remove(gate)
    os.mkfifo(gate)
    threading.Thread(target=target.resolve, daemon=True).start()
    writer = close_gate(gate)

    # Lets the reader go on once the interpreter is shutting down, and gives
    # it the time to want the lock back before the process ends.
    def open_the_gate(event, arguments, write=os.write, close=os.close, sleep=time.sleep, writer=writer):
        if event == "cpython.PyInterpreterState_Clear":
            write(writer, b"{templates: {}}")
            close(writer)
            sleep(0.3)

    sys.addaudithook(open_the_gate)
"""

# The process exits while another thread lists a directory, again and again,
# a name it has not seen each time (glob lists only then); the shutdown is held
# back long enough for that thread to end its listing and want the lock back
# from the interpreter that is shutting down, which ends the thread from
# inside the core's frames.
EXIT_INTO_LISTING = """
target = Target({region!r}, os.path.join(SCHEMAS, {region!r}))
resolver = GenericResolver(config_id=target.config)
calls = []
def spin():
    while True:
        target.aim(2 + len(calls) % ({listed} - 1))
        calls.append(resolver.context_from_path(target.location).status)
threading.Thread(target=spin, daemon=True).start()
while len(calls) < 3:
    time.sleep(0.001)
assert set(calls) == {{SUCCESS}}

def hold_the_shutdown(event, arguments, sleep=time.sleep):
    if event == "cpython.PyInterpreterState_Clear":
        sleep(0.3)

sys.addaudithook(hold_the_shutdown)
"""

def schema(uid, root, expression, **extra):
    return {"uid": uid, "root_path": root, "segmenter": "FilesystemSegmenter", **extra,
            "paths": {"file": {"pattern": "(.+)", "target": "pattern",
                               "parse": {"expressions": [expression, "$mark({file}) -> marked"],
                                         "targets": {"file": "file"}}}}}


def write_fixture(base):
    files = os.path.join(base, "files")
    os.mkdir(files)
    for index in range(1, LISTED_FILES + 1):
        open(os.path.join(files, f"shot_v{index:05d}.exr"), "w").close()
    open(os.path.join(files, f".shot_v{LISTED_FILES:05d}.approved"), "w").close()
    schemas = os.path.join(base, "schemas")
    layouts = {
        "glob": schema("blk.glob", files, "$glob({value}) -> file"),
        "glob_tag": schema("blk.glob_tag", files, "$glob_tag({value}) -> file"),
        "loader": schema("blk.glob_tag", files, "$glob_tag({value}) -> file", **{"import": ["./gate"]}),
    }
    for name, document in layouts.items():
        os.makedirs(os.path.join(schemas, name))
        with open(os.path.join(schemas, name, "schema.tarvo"), "w") as out:
            json.dump(document, out)
    for name in ("gate.tarvo", "gate.tarvo.plain"):
        with open(os.path.join(schemas, "loader", name), "w") as out:
            out.write("{templates: {}}")
    return files, schemas


class BlockingWorkTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.base = tempfile.mkdtemp(prefix="tarvo_blocking_work_")
        cls.files, cls.schemas = write_fixture(cls.base)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.base, ignore_errors=True)

    def run_child(self, body):
        script = (PRELUDE.format(seconds=CHILD_SECONDS - 10, files=self.files, schemas=self.schemas,
                                 newest=NEWEST)
                  + textwrap.dedent(body) + "\nprint('done')\n")
        scratch = tempfile.mkdtemp(dir=self.base)
        environment = dict(os.environ, TMPDIR=scratch)
        return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                              env=environment, timeout=CHILD_SECONDS)

    def assertSound(self, finished):
        self.assertEqual((finished.returncode, finished.stdout.strip()), (0, "done"), finished.stderr)
        self.assertEqual([mark for mark in SANITIZER_MARKS if mark in finished.stderr], [], finished.stderr)

    def test_other_threads_act_inside_each_stretch(self):
        for name, body in CASES.items():
            with self.subTest(name):
                self.assertSound(self.run_child(body))

    def test_exit_while_a_listing_wants_the_lock_back(self):
        for region in ("glob", "glob_tag"):
            with self.subTest(region):
                body = EXIT_INTO_LISTING.format(region=region, listed=LISTED_FILES)
                with concurrent.futures.ThreadPoolExecutor(PARALLEL_RUNS) as pool:
                    runs = list(pool.map(lambda _: self.run_child(body), range(EXIT_RUNS)))
                unsound = [finished for finished in runs
                           if (finished.returncode, finished.stdout.strip()) != (0, "done")
                           or any(mark in finished.stderr for mark in SANITIZER_MARKS)]
                if unsound:
                    self.fail(f"{len(unsound)} of {EXIT_RUNS} runs failed; the first, with status "
                              f"{unsound[0].returncode}:\n{unsound[0].stderr}")

if __name__ == "__main__":
    unittest.main()
