"""Records edited by Python code while an operation reads them.

A functor called in the middle of a resolution or an evaluation can assign a
field of the very record being read. What the running operation has taken
keeps its old value, what it has not reached yet shows the edit, the next
operation sees the edit, and no memory is read after it is freed: a fault here
shows as a crash, or as a report under a sanitizer build of the module. What
an edit replaces is kept only while a running operation may read it: the
memory tests run in child interpreters and compare their resident memory.
"""

import ctypes
import faulthandler
import gc
import itertools
import json
import os
import subprocess
import sys
import threading
import unittest
import warnings

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# Read when a registry first discovers schemas, so before anything is imported.
os.environ["TARVO_SCHEMA_PATH"] = os.path.join(ROOT, "tests", "data", "python_bindings", "live_edits")

from tarvo import (FormatResult, FunctorContext, GenericResolver, ParseResult, ResolvedValue,  # noqa: E402
                   ResolverStatus, TarvoConfig, TarvoFunctorInfo, TarvoSchema, TarvoSchemaInfo, TarvoSegment)
from tarvo.core import ExpressionEvaluator, ExpressionParser, Registry  # noqa: E402

LIVE = "/pytest/api/live"
MEDDLE = TarvoFunctorInfo(uid="tests.api.Meddle", name="meddle")


class Meddle:
    """The functor of the fixture and of the graphs: parses to upper case,
    formats its input as it is, notes the variables it is given, and makes the
    edit waiting for the input it is called with, once."""

    def __init__(self):
        self.edits = {}
        self.variables = []

    def meddle(self, inputs, context):
        self.variables.append(context.variables.to_dict())
        edit = self.edits.pop(str(inputs[0]), None)
        if edit is not None:
            edit()

    def parse(self, inputs, outputs, context):
        self.meddle(inputs, context)
        return ParseResult(success=True,
                           outputs={output.name: ResolvedValue(str(inputs[0]).upper()) for output in outputs})

    def format(self, inputs, context):
        self.meddle(inputs, context)
        return FormatResult(success=True, output=str(inputs[0]))


def read(location):
    def request(resolver):
        result = resolver.context_from_path(LIVE + "/" + location)
        return result.status, result.context.to_dict(), result.schema_endpoint_path
    return request


def write(context, endpoint):
    def request(resolver):
        result = resolver.path_from_context(context, endpoint=endpoint)
        return result.status, result.resolved_path
    return request


READ_WORD = read("abc/word")
WRITE_ITEM = write({"show": "abc", "item": "word"}, "item")
WRITE_REEL = write({"show": "abc", "kind": "film", "reel": "x"}, "reel")
WRITE_PARTS = write({"show": "abc", "kind": "game", "version": "x", "lod": "y"}, "parts")

SUCCESS = ResolverStatus.SUCCESS
PARTIAL = ResolverStatus.PARTIAL
WORD_CONTEXT = {"show": "abc", "code": "ABC", "item": "word"}


class LiveSchema:
    """A registry of its own around a freshly built copy of the fixture."""

    configs = itertools.count()

    def __init__(self):
        self.config = "live_edits.%d" % next(self.configs)
        self.meddle = Meddle()
        Registry.instance(self.config).register_functor(MEDDLE, self.meddle)
        self.resolver = GenericResolver(config_id=self.config)
        READ_WORD(self.resolver)  # builds the schema
        self.schema = Registry.instance(self.config).get_schema("api.live")

    @property
    def show(self):
        return self.schema.root_segments[0]

    def child(self, index):
        return self.show.branches[""][index]

    @property
    def kind(self):
        return self.child(1)

    @property
    def item(self):
        return self.child(2)

    @property
    def parts(self):
        return self.kind.branches["game"][0]


def segment(name, pattern):
    made = TarvoSegment()
    made.name = name
    made.pattern = pattern
    return made


# The answers before any edit.
WORD_READ = (SUCCESS, WORD_CONTEXT, "show.c_item")
ITEM_WRITTEN = (SUCCESS, LIVE + "/abc/word")
REEL_WRITTEN = (SUCCESS, LIVE + "/abc/film/rx")
PARTS_WRITTEN = (SUCCESS, LIVE + "/abc/game/?vx&ly")

# (what is edited, request, the functor input that makes the edit, the edit,
# the answer of the walk the edit is made in, the answer once it is made).
# The input says where the walk is: "abc" is the show's parse, "word" the
# item's format, "x" the reel's or the partition's format. The walk keeps
# what it has taken: a list of segments from when it starts going through it,
# a segment's pattern, targets and entries from when it starts on the
# segment. What it has not reached yet shows the edit: the segments below,
# and the names and endpoints read when the walk stops at a segment or puts
# its answer together.
RESOLUTION_EDITS = [
    ("root segments emptied while reading (taken)", READ_WORD, "abc",
     lambda live: setattr(live.schema, "root_segments", []), WORD_READ, (PARTIAL, {}, None)),
    ("root segments emptied while writing (taken)", WRITE_ITEM, "word",
     lambda live: setattr(live.schema, "root_segments", []), ITEM_WRITTEN, (PARTIAL, LIVE)),
    ("parse entries of the segment being parsed (taken)", READ_WORD, "abc",
     lambda live: setattr(live.show, "parse", [{"expressions": ["$meddle({value}) -> loud"],
                                                 "targets": {"loud": "loud"}}]),
     WORD_READ, (SUCCESS, {"show": "abc", "loud": "ABC", "item": "word"}, "show.c_item")),
    ("format entries of the segment being formatted (taken)", WRITE_ITEM, "word",
     lambda live: setattr(live.item, "format", [{"expressions": ["x{item}"]}]), ITEM_WRITTEN,
     (SUCCESS, LIVE + "/abc/xword")),
    ("targets of the segment being parsed (taken)", READ_WORD, "abc",
     lambda live: setattr(live.show, "targets", {}), WORD_READ,
     (SUCCESS, {"code": "ABC", "item": "word"}, "show.c_item")),
    ("children of the segment being parsed (not reached)", READ_WORD, "abc",
     lambda live: setattr(live.show, "branches", {}), (PARTIAL, {"show": "abc", "code": "ABC"}, "show"),
     (PARTIAL, {"show": "abc", "code": "ABC"}, "show")),
    ("children of the level being formatted (taken)", WRITE_ITEM, "word",
     lambda live: setattr(live.show, "branches", {}), ITEM_WRITTEN, (PARTIAL, LIVE + "/abc")),
    ("switch branches while the walk loops over them (taken)", WRITE_REEL, "x",
     lambda live: setattr(live.kind, "branches", {"game": live.kind.branches["game"]}), REEL_WRITTEN,
     (PARTIAL, LIVE)),
    ("partitions of the segment being formatted (taken)", WRITE_PARTS, "x",
     lambda live: setattr(live.parts, "partitions", []), PARTS_WRITTEN, (PARTIAL, LIVE)),
    ("name of the segment being parsed (read for the answer)", READ_WORD, "abc",
     lambda live: setattr(live.show, "name", "renamed"), (SUCCESS, WORD_CONTEXT, "renamed.c_item"),
     (SUCCESS, WORD_CONTEXT, "renamed.c_item")),
    ("pattern of a segment below (not reached)", READ_WORD, "abc",
     lambda live: setattr(live.item, "pattern", "(wo)rd"),
     (SUCCESS, {"show": "abc", "code": "ABC", "item": "wo"}, "show.c_item"),
     (SUCCESS, {"show": "abc", "code": "ABC", "item": "wo"}, "show.c_item")),
    ("endpoint of the segment being formatted (read once it is written)", WRITE_ITEM, "word",
     lambda live: setattr(live.item, "endpoint", "elsewhere"), (PARTIAL, LIVE), (PARTIAL, LIVE)),
    ("children of the level being formatted, swapped for alike ones (taken)", WRITE_ITEM, "word",
     lambda live: setattr(live.show, "branches", {"": [segment("a_fixed", "fixed"), live.kind, live.item]}),
     ITEM_WRITTEN, ITEM_WRITTEN),
]

# The parse entries of the show and the item both run the functor.
TAGGED_ITEM = [{"expressions": ["$meddle({value}) -> tag"], "targets": {"tag": "tag"}}]


def empty_both_parse_entries(live):
    live.show.parse = []
    live.item.parse = []


class ResolutionEditTest(unittest.TestCase):
    def test_edits_made_by_a_functor_mid_walk(self):
        for name, request, at, edit, during, after in RESOLUTION_EDITS:
            with self.subTest(name):
                live = LiveSchema()
                self.assertEqual(request(live.resolver)[0], SUCCESS)
                live.meddle.edits[at] = lambda: edit(live)
                self.assertEqual(request(live.resolver), during)
                self.assertEqual(live.meddle.edits, {}, "the walk never reached the edit")
                self.assertEqual(request(live.resolver), after)
                self.assertEqual(request(GenericResolver(config_id=live.config)), after)

    def test_one_edit_shows_where_the_walk_has_not_been(self):
        """One edit of two segments, made inside the first one's functor, shows in the second only.

        The answer is neither the one before the edit nor the one after it.
        Made from the functor itself, or from another thread while it waits.
        """
        for made_from in ["the functor", "another thread"]:
            with self.subTest(made_from=made_from):
                live = LiveSchema()
                live.item.parse = TAGGED_ITEM
                before = READ_WORD(live.resolver)
                self.assertEqual(before, (SUCCESS, dict(WORD_CONTEXT, tag="WORD"), "show.c_item"))
                if made_from == "the functor":
                    live.meddle.edits["abc"] = lambda: empty_both_parse_entries(live)
                    during = READ_WORD(live.resolver)
                else:
                    waits, thread = resolution_waiting_on_another_thread(live)
                    empty_both_parse_entries(live)
                    waits.release.set()
                    thread.join()
                    during = thread.answer
                self.assertEqual(during, (SUCCESS, WORD_CONTEXT, "show.c_item"))
                self.assertEqual(READ_WORD(live.resolver), (SUCCESS, {"show": "abc", "item": "word"}, "show.c_item"))

    def test_a_segment_made_in_python_is_read_by_the_walk_once_placed_in_the_tree(self):
        # Placed among the show's children from the show's functor, the new
        # segment is walked; its own functor empties its entries and renames
        # it, and the walk reads the targets of the entry it took afterwards.
        live = LiveSchema()
        made = segment("made", "[a-z]+")
        made.parse = [{"expressions": ["$meddle({value}) -> loud"], "targets": {"first": "loud"}}]

        def empty_and_rename():
            made.parse = []
            made.name = "renamed"

        live.meddle.edits["abc"] = lambda: setattr(live.show, "branches", {"": [made]})
        live.meddle.edits["word"] = empty_and_rename
        self.assertEqual(READ_WORD(live.resolver),
                         (SUCCESS, {"show": "abc", "code": "ABC", "first": "WORD"}, "show.renamed"))
        self.assertEqual(READ_WORD(live.resolver), (SUCCESS, {"show": "abc", "code": "ABC"}, "show.renamed"))

    def test_replaced_config_reaches_the_next_functor_call(self):
        live = LiveSchema()
        live.meddle.edits["abc"] = lambda: setattr(live.schema, "config", TarvoConfig(global_variables={"g": "1"}))
        self.assertEqual(READ_WORD(live.resolver), (SUCCESS, WORD_CONTEXT, "show.c_item"))
        del live.meddle.variables[:]
        self.assertEqual(READ_WORD(live.resolver), (SUCCESS, WORD_CONTEXT, "show.c_item"))
        self.assertEqual(live.meddle.variables, [{"g": "1"}])

    def test_replaced_info_is_read_back_and_resolution_goes_on(self):
        # Resolution reads the description the registry found, not the
        # built schema's copy of it, so only the copy changes.
        live = LiveSchema()
        info = TarvoSchemaInfo()
        info.uid = "renamed"
        info.endpoints = {"item": ["show", "c_item"]}
        held = live.schema.info
        live.meddle.edits["abc"] = lambda: setattr(live.schema, "info", info)
        self.assertEqual(READ_WORD(live.resolver), (SUCCESS, WORD_CONTEXT, "show.c_item"))
        self.assertEqual((held.uid, held.endpoints), ("renamed", {"item": ["show", "c_item"]}))
        self.assertEqual(READ_WORD(live.resolver), (SUCCESS, WORD_CONTEXT, "show.c_item"))

    def test_an_edit_made_twice_in_one_walk(self):
        # The first retired list is still read when the second edit retires
        # the list that replaced it.
        live = LiveSchema()
        live.meddle.edits["abc"] = lambda: setattr(live.schema, "root_segments", [live.show])
        live.meddle.edits["word"] = lambda: setattr(live.schema, "root_segments", [])
        self.assertEqual(READ_WORD(live.resolver), (SUCCESS, WORD_CONTEXT, "show.c_item"))
        self.assertEqual(WRITE_ITEM(live.resolver), (SUCCESS, LIVE + "/abc/word"))
        self.assertEqual(WRITE_ITEM(live.resolver), (PARTIAL, LIVE))

    def test_edits_from_a_resolution_nested_in_the_functor(self):
        # The inner resolution ends, and lets go of what it needed, while
        # the outer one still reads what the edit replaced.
        live = LiveSchema()
        item = live.item

        def resolve_and_edit():
            self.assertEqual(WRITE_ITEM(live.resolver), (SUCCESS, LIVE + "/abc/word"))
            live.schema.root_segments = []
            item.format = [{"expressions": ["x{item}"]}]

        live.meddle.edits["abc"] = resolve_and_edit
        self.assertEqual(READ_WORD(live.resolver), (SUCCESS, WORD_CONTEXT, "show.c_item"))
        self.assertEqual(READ_WORD(live.resolver), (PARTIAL, {}, None))


# (what is edited, the edit of the graph, the context or the config, what the
# next evaluation answers: whether it succeeded, its outputs and the variables
# the functor got)
GRAPH_EDITS = [
    ("the expressions emptied", lambda graph, context, config: setattr(graph, "expressions", []),
     (True, {}, [])),
    # The connection to the second expression is left dangling.
    ("the expressions cut to the first",
     lambda graph, context, config: setattr(graph, "expressions", graph.expressions[:1]), (False, {}, [])),
    # The second expression no longer reads the first one's output.
    ("the connections emptied", lambda graph, context, config: setattr(graph, "connections", {}),
     (True, {"loud": "ABC", "louder": "{LOUD}"}, [{}, {}])),
    ("the context replaced", lambda graph, context, config: setattr(context, "context", {"name": "xyz"}),
     (True, {"loud": "XYZ", "louder": "XYZ"}, [{}, {}])),
    ("the variables replaced", lambda graph, context, config: setattr(context, "variables", {"v": "1"}),
     (True, {"loud": "ABC", "louder": "ABC"}, [{"v": "1"}, {"v": "1"}])),
    ("the config's variables replaced",
     lambda graph, context, config: setattr(config, "global_variables", {"g": "1"}),
     (True, {"loud": "ABC", "louder": "ABC"}, [{"g": "1"}, {"g": "1"}])),
]


class GraphEditTest(unittest.TestCase):
    def setUp(self):
        self.meddle = Meddle()
        self.registry = Registry()
        self.registry.register_functor(MEDDLE, self.meddle)
        self.evaluator = ExpressionEvaluator(self.registry)

    def evaluate(self, graph, context, config):
        self.meddle.variables = []
        result = self.evaluator.evaluate_graph(graph, context, config)
        return result.success, {name: value.value for name, value in result.outputs.items()}, self.meddle.variables

    def test_edits_made_by_a_functor_mid_evaluation(self):
        for name, edit, after in GRAPH_EDITS:
            with self.subTest(name):
                graph = ExpressionParser(self.registry).parse_expressions(
                    ["$meddle({name}) -> loud", "$meddle({loud}) -> louder"])
                context = FunctorContext(context={"name": "abc"})
                config = TarvoConfig()
                before = self.evaluate(graph, context, config)
                self.assertEqual(before, (True, {"loud": "ABC", "louder": "ABC"}, [{}, {}]))
                self.meddle.edits["abc"] = lambda: edit(graph, context, config)
                during = self.evaluate(graph, context, config)
                self.assertEqual(self.meddle.edits, {}, "the evaluation never reached the edit")
                self.assertEqual(during[:2], before[:2])
                self.assertEqual(self.evaluate(graph, context, config), after)

    def test_expression_taken_out_keeps_its_inputs(self):
        # Objects read from the graph's expressions before the edit hold
        # their own copies afterwards, down to the inputs of an expression.
        graph = ExpressionParser(self.registry).parse_expressions(["$meddle({name}) -> loud"])
        expression = graph.expressions[0]
        first_input = expression.inputs[0]
        mode = expression.mode
        self.meddle.edits["abc"] = lambda: setattr(graph, "expressions", [])
        self.evaluate(graph, FunctorContext(context={"name": "abc"}), TarvoConfig())
        gc.collect()
        self.assertEqual((first_input.raw, str(mode)), ("{name}", "ExpressionMode.Parse"))
        first_input.raw = "{other}"
        self.assertEqual(expression.inputs[0].raw, "{other}")
        self.assertEqual(graph.expressions, [])


# --- Memory held for edits, measured in child interpreters ---

MIB = 1 << 20
# Each edit replaces BIG_BYTES; EDITS of them kept grow the memory by twice
# the tolerance, and freed they leave it flat.
BIG_BYTES = 4 * MIB
EDITS = 16
SMALL_EDITS = 50_000
SMALL_BYTES = 1024
TOLERANCE = 32 * MIB
CHILD_SECONDS = 240
WAITS = TarvoFunctorInfo(uid="tests.api.Waits", name="waits")


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def settled_resident_bytes():
    """Resident memory once the allocator has given back what it can."""
    gc.collect()
    try:
        ctypes.CDLL(None).malloc_trim(0)
    except (AttributeError, OSError):
        pass
    return resident_bytes()


class Waits:
    """A functor that waits, as one waiting on I/O would, until released."""

    def __init__(self):
        self.entered = threading.Event()
        self.release = threading.Event()

    def wait(self):
        self.entered.set()
        self.release.wait()

    def parse(self, inputs, outputs, context):
        self.wait()
        return ParseResult(success=True, outputs={output.name: ResolvedValue("") for output in outputs})

    def format(self, inputs, context):
        self.wait()
        return FormatResult(success=True, output="")


def call_waiting_on_another_thread():
    """A thread inside an evaluation whose functor waits; returns the functor and the thread."""
    registry = Registry()
    waits = Waits()
    registry.register_functor(WAITS, waits)
    graph = ExpressionParser(registry).parse_expressions(["$waits({name}) -> x"])
    evaluator = ExpressionEvaluator(registry)
    thread = threading.Thread(
        target=lambda: evaluator.evaluate_graph(graph, FunctorContext(context={"name": "a"}), TarvoConfig()),
        daemon=True)
    thread.start()
    waits.entered.wait()
    return waits, thread


def resolution_waiting_on_another_thread(live):
    """A thread inside a resolution of the live schema, waiting in the show's functor; its answer is
    `thread.answer` once it is joined."""
    waits = Waits()
    live.meddle.edits["abc"] = waits.wait
    thread = threading.Thread(target=lambda: setattr(thread, "answer", READ_WORD(live.resolver)), daemon=True)
    thread.start()
    waits.entered.wait()
    return waits, thread


def python_only_edits(big):
    """Assignments to records that Python alone holds, made in Python or parts of one: (name, edit, times)."""
    context = FunctorContext()
    made = TarvoSegment()
    schema = TarvoSchema()
    graph = ExpressionParser(Registry()).parse_expressions(["$upper({name}) -> loud"])
    result = ParseResult()
    value = ResolvedValue()
    small = "s" * SMALL_BYTES
    return [
        ("a context's parent", lambda: setattr(context, "parent", big), EDITS),
        ("small texts", lambda: setattr(context, "parent", small), SMALL_EDITS),
        ("a segment's name", lambda: setattr(made, "name", big), EDITS),
        ("a segment's format entries", lambda: setattr(made, "format", [{"expressions": [big]}]), EDITS),
        ("a schema's info", lambda: setattr(schema.info, "uid", big), EDITS),
        ("an expression of a graph", lambda: setattr(graph.expressions[0], "raw", big), EDITS),
        ("an input of an expression of a graph", lambda: setattr(graph.expressions[0].inputs[0], "raw", big), EDITS),
        ("a result's message", lambda: setattr(result, "message", big), EDITS),
        ("a resolved value", lambda: setattr(value, "value", big), EDITS),
    ]


def live_segment_edits(live, big):
    """Assignments to a segment of the registry's schema, which every resolution may read."""
    item = live.item
    for index in range(EDITS):
        item.template = big


def measure_python_only_records():
    waits, thread = call_waiting_on_another_thread()
    growth = {}
    for name, edit, times in python_only_edits("x" * BIG_BYTES):
        before = settled_resident_bytes()
        for _ in range(times):
            edit()
        growth[name] = settled_resident_bytes() - before
    waits.release.set()
    thread.join()
    return growth


def measure_live_schema():
    live = LiveSchema()
    waits, thread = resolution_waiting_on_another_thread(live)
    big = "x" * BIG_BYTES
    before = settled_resident_bytes()
    live_segment_edits(live, big)
    during = settled_resident_bytes()
    waits.release.set()
    thread.join()
    after = settled_resident_bytes()
    return {"growth_during": during - before, "growth_after": after - before}


def in_forked_child(measure):
    """Runs `measure` in a forked child and returns what it answered."""
    reading, writing = os.pipe()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)  # forking with threads
        pid = os.fork()
    if pid == 0:
        os.close(reading)
        try:
            answer = measure()
        except BaseException as error:  # noqa: B902 - reported to the parent
            answer = {"error": repr(error)}
        os.write(writing, json.dumps(answer).encode())
        os._exit(0)
    os.close(writing)
    with os.fdopen(reading, "rb") as pipe:
        answer = json.loads(pipe.read() or b'{"error": "no answer"}')
    os.waitpid(pid, 0)
    return answer


def measure_forked_while_another_thread_calls():
    live = LiveSchema()
    waits, thread = resolution_waiting_on_another_thread(live)

    def in_child():
        big = "x" * BIG_BYTES
        before = settled_resident_bytes()
        live_segment_edits(live, big)
        during = settled_resident_bytes()
        status = READ_WORD(live.resolver)[0]
        after = settled_resident_bytes()
        return {"growth_during": during - before, "growth_after": after - before, "status": str(status)}

    answer = in_forked_child(in_child)
    waits.release.set()
    thread.join()
    return answer


def measure_forked_inside_a_call():
    """Forks from a functor while another thread is inside a call too: the child goes on inside the first."""
    live = LiveSchema()
    waits, thread = call_waiting_on_another_thread()
    parent = os.getpid()
    answer = {}

    def fork_and_edit():
        def in_child():
            big = "x" * BIG_BYTES
            answer["before"] = settled_resident_bytes()
            live_segment_edits(live, big)
            answer["growth_during"] = settled_resident_bytes() - answer["before"]
        if os.fork() == 0:
            try:
                in_child()
            except BaseException as error:  # noqa: B902 - reported by the child's answer
                answer["error"] = repr(error)

    live.meddle.edits["abc"] = fork_and_edit
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        status = READ_WORD(live.resolver)[0]
    if os.getpid() != parent:
        answer["status"] = str(status)
        if "before" in answer:
            answer["growth_after"] = settled_resident_bytes() - answer["before"]
        sys.stdout.write(json.dumps(answer) + "\n")
        sys.stdout.flush()
        os._exit(0)
    os.wait()
    waits.release.set()
    thread.join()
    return None


MEASURES = {
    "python only": measure_python_only_records,
    "live schema": measure_live_schema,
    "forked while another thread calls": measure_forked_while_another_thread_calls,
    "forked inside a call": measure_forked_inside_a_call,
}


def measure_in_child(name):
    """Runs one measure in a child interpreter, whose memory is its own."""
    environment = dict(os.environ)
    if "ASAN_OPTIONS" in environment:
        # Freed blocks wait in the sanitizer's quarantine, resident, which
        # would count as growth; a small one still catches a late read.
        environment["ASAN_OPTIONS"] += ":quarantine_size_mb=1"
    child = subprocess.run([sys.executable, os.path.abspath(__file__), "--measure", name],
                           capture_output=True, text=True, env=environment, timeout=CHILD_SECONDS)
    if child.returncode != 0 or not child.stdout.strip():
        raise AssertionError(f"the child measuring {name!r} failed ({child.returncode}):\n{child.stderr[-3000:]}")
    return json.loads(child.stdout.strip().splitlines()[-1])


@unittest.skipUnless(os.path.exists("/proc/self/statm") and hasattr(os, "fork"),
                     "measures resident memory through /proc and forks")
class RetiredMemoryTest(unittest.TestCase):
    """What an edit replaces is kept only while a running call may read it."""

    def assertFlat(self, growth, what):
        self.assertLess(growth, TOLERANCE, f"{what}: {growth / MIB:.0f} MiB kept")

    def test_edits_of_records_python_alone_holds_are_freed_while_a_call_runs(self):
        for name, growth in measure_in_child("python only").items():
            with self.subTest(name):
                self.assertFlat(growth, "edited while another thread waits in a call")

    def test_edits_of_a_live_schema_are_kept_until_the_running_call_ends(self):
        answer = measure_in_child("live schema")
        self.assertGreater(answer["growth_during"], EDITS * BIG_BYTES // 2)
        self.assertFlat(answer["growth_after"], "the live schema's edits once the call ended")

    def test_a_forked_child_starts_with_no_running_call(self):
        answer = measure_in_child("forked while another thread calls")
        self.assertNotIn("error", answer)
        self.assertFlat(answer["growth_during"], "the live schema's edits in the child")
        self.assertEqual(answer["status"], str(SUCCESS))

    def test_a_child_forked_inside_a_call_keeps_what_that_call_may_read_until_it_ends(self):
        answer = measure_in_child("forked inside a call")
        self.assertNotIn("error", answer)
        self.assertGreater(answer["growth_during"], EDITS * BIG_BYTES // 2)
        self.assertFlat(answer["growth_after"], "the child's edits once its call ended")
        self.assertEqual(answer["status"], str(SUCCESS))


if __name__ == "__main__":
    if sys.argv[1:2] == ["--measure"]:
        # A child that hangs shows its threads' stacks and ends before the test's own timeout.
        faulthandler.dump_traceback_later(CHILD_SECONDS - 30, exit=True)
        measured = MEASURES[sys.argv[2]]()
        if measured is not None:
            print(json.dumps(measured), flush=True)
    else:
        unittest.main()
