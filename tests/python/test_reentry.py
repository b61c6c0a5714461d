"""A functor that calls back into the core without end stops at the module's nesting bound.

Whatever Python's recursion limit, calls into the core nest only so deep on one
thread: past the bound the inner call raises RecursionError, which reaches the
caller as a failed functor, and threads with stacks of 2 MiB never run out.
Once a call is refused, every call nested in the same outermost call is, so a
resolution whose functors each resolve again does work in proportion to its
functors, not to their number raised to the bound. Each case runs in a child
interpreter, so that a stack overflow or a runaway fails the case instead of
ending the test run.
"""

import os
import subprocess
import sys
import textwrap
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCHEMAS = os.path.join(ROOT, "tests", "data", "python_bindings", "functors")
DEEP_SCHEMAS = os.path.join(ROOT, "tests", "data", "python_bindings", "deep")
SANITIZER_MARKS = ["AddressSanitizer", "runtime error:", "LeakSanitizer"]
CHILD_SECONDS = 120

PRELUDE = """
import faulthandler, sys, threading
faulthandler.dump_traceback_later({seconds}, exit=True)
from tarvo import (FunctorContext, GenericResolver, ParseResult, ResolvedValue, TarvoConfig,
                   TarvoFunctorInfo)
from tarvo.core import ExpressionEvaluator, ExpressionParser, Registry

sys.setrecursionlimit({recursion_limit})
registry = Registry.instance("reentry")
resolver = GenericResolver(config_id="reentry")
evaluator = ExpressionEvaluator(registry)
deepest = [0]
errors = []

# Each way in calls the same functor again from inside it.
WAYS_IN = {{
    "context_from_path": lambda: resolver.context_from_path("/pytest/api/shout/abc"),
    "evaluate_graph": lambda: evaluator.evaluate_graph(graph, FunctorContext(context={{"name": "abc"}}),
                                                       TarvoConfig()),
    "functor.parse": lambda: registry.get_functor("shout").parse(["abc"], [], FunctorContext()),
}}
again = WAYS_IN["{way_in}"]

class Again:
    depth = 0
    def parse(self, inputs, outputs, context):
        Again.depth += 1
        deepest[0] = max(deepest[0], Again.depth)
        try:
            again()
        except RecursionError as error:
            errors.append(str(error))
            raise
        finally:
            Again.depth -= 1
        return ParseResult(success=True, outputs={{o.name: ResolvedValue("x") for o in outputs}})

registry.register_functor(TarvoFunctorInfo(uid="tests.api.Shout", name="shout"), Again())
graph = ExpressionParser(registry).parse_expressions(["$shout({{name}}) -> loud"])

def run():
    try:
        again()
    except RecursionError as error:
        errors.append(str(error))

threading.stack_size({stack_mib} * 1024 * 1024)
thread = threading.Thread(target=run)
thread.start()
thread.join()
print(deepest[0], errors[0] if errors else "")
"""

# (way in, thread stack in MiB, Python's recursion limit)
CASES = [
    ("context_from_path", 2, 1000),
    ("context_from_path", 2, 1_000_000),
    ("context_from_path", 8, 1_000_000),
    ("evaluate_graph", 2, 1_000_000),
    ("functor.parse", 2, 1_000_000),
]


class ReentryTest(unittest.TestCase):
    def test_nesting_stops_cleanly_at_the_bound(self):
        for way_in, stack_mib, recursion_limit in CASES:
            with self.subTest(way_in=way_in, stack_mib=stack_mib, recursion_limit=recursion_limit):
                script = PRELUDE.format(seconds=CHILD_SECONDS - 10, way_in=way_in, stack_mib=stack_mib,
                                        recursion_limit=recursion_limit)
                finished = subprocess.run([sys.executable, "-c", textwrap.dedent(script)], capture_output=True,
                                          text=True, env=dict(os.environ, TARVO_SCHEMA_PATH=SCHEMAS),
                                          timeout=CHILD_SECONDS)
                self.assertEqual(finished.returncode, 0, finished.stderr)
                deepest, _, message = finished.stdout.strip().partition(" ")
                # The functor runs once per level; the call past the bound raises.
                # A build whose frames are padded (the sanitizers) may run out of
                # headroom first, and stops there cleanly.
                self.assertLessEqual(int(deepest), 24)
                self.assertIn("tarvo calls nested", message)
                if "stack" not in message:
                    self.assertGreaterEqual(int(deepest), 20)


# A segment whose parse expressions make `functors` calls of a functor that
# resolves the same location again: every level of nesting makes them all. The functor
# stops re-entering after LIMIT calls, so a runaway ends in a count the test
# rejects instead of running for ever.
FANOUT = """
import faulthandler
faulthandler.dump_traceback_later({seconds}, exit=True)
from tarvo import GenericResolver, ParseResult, ResolvedValue, ResolverStatus, TarvoFunctorInfo
from tarvo.core import Registry

LIMIT = {limit}
LOCATION = "/pytest/api/shout/abc"
registry = Registry.instance("fanout")
resolver = GenericResolver(config_id="fanout")
calls = [0]
refusals = set()

class Again:
    reenter = False
    def parse(self, inputs, outputs, context):
        calls[0] += 1
        if Again.reenter and calls[0] < LIMIT:
            try:
                resolver.context_from_path(LOCATION)
            except RecursionError as error:
                refusals.add(str(error))
                raise
        return ParseResult(success=True, outputs={{o.name: ResolvedValue("x") for o in outputs}})

registry.register_functor(TarvoFunctorInfo(uid="tests.api.Shout", name="shout"), Again())
assert resolver.context_from_path(LOCATION).status == ResolverStatus.SUCCESS
segment = registry.get_schema("api.shout").root_segments[0]
segment.parse = [{{"expressions": ["$shout({{value}}) -> loud%d" % i for i in range({functors})]}}]
Again.reenter = True
counts = []
# Twice on one thread: the refusals of one outermost call end with it.
for _ in range(2):
    calls[0] = 0
    result = resolver.context_from_path(LOCATION)
    counts.append(calls[0])
    assert result.status == ResolverStatus.SUCCESS, result.status
print(*counts, "|".join(sorted(refusals)))
"""


class FanOutTest(unittest.TestCase):
    def test_functors_that_each_resolve_again_make_work_in_proportion(self):
        depth = 24
        for functors in (1, 2, 3):
            with self.subTest(functors=functors):
                # Every level runs its functors once; past the bound each is refused at once.
                bound = functors * (depth + 1)
                script = FANOUT.format(seconds=CHILD_SECONDS - 10, limit=100 * bound, functors=functors)
                finished = subprocess.run([sys.executable, "-c", textwrap.dedent(script)], capture_output=True,
                                          text=True, env=dict(os.environ, TARVO_SCHEMA_PATH=SCHEMAS),
                                          timeout=CHILD_SECONDS)
                self.assertEqual(finished.returncode, 0, finished.stderr)
                first, second, refusals = finished.stdout.strip().split(" ", 2)
                for count in (int(first), int(second)):
                    self.assertGreaterEqual(count, depth)
                    self.assertLessEqual(count, bound)
                self.assertEqual(refusals, "tarvo calls nested more than 24 deep on one thread")


# Calls nested on a thread with a small stack, each taking as much of it as a
# walk can: a read down a tree 256 levels deep (the deepest any walk follows),
# or a write down 100 levels (the deepest a write goes), whose lowest segment
# runs the functor that makes the next call; `shallow` levels through a
# one-segment schema come first. Whatever the stack, the build or the shape,
# each call either runs or is refused with RecursionError before it starts.
DEEP_NESTING = """
import faulthandler, threading
faulthandler.dump_traceback_later({seconds}, exit=True)
from tarvo import (FormatResult, GenericResolver, ParseResult, ResolvedValue, ResolverStatus,
                   TarvoFunctorInfo, TarvoSegment)
from tarvo.core import Registry

SHALLOW, WALK = {shallow}, "{walk}"
READ_LEVELS, WRITE_LEVELS = 256, 101
INFO = TarvoFunctorInfo(uid="tests.api.Shout", name="shout")
resolvers = {{config: GenericResolver(config_id=config) for config in ("stack.shallow", "stack.read", "stack.write")}}
CALLS = {{
    "shallow": lambda: resolvers["stack.shallow"].context_from_path("/pytest/api/shout/abc"),
    "read": lambda: resolvers["stack.read"].context_from_path(
        "/pytest/api/deep/" + "/".join(["top"] + ["l"] * (READ_LEVELS - 1))),
    "write": lambda: resolvers["stack.write"].path_from_context({{"x": "l"}}, endpoint="bottom"),
}}
nesting = [0]
deepest = [0]
refusals = set()

def call_again():
    nesting[0] += 1
    deepest[0] = max(deepest[0], nesting[0])
    try:
        CALLS["shallow" if nesting[0] < SHALLOW else WALK]()
    except RecursionError as error:
        refusals.add(str(error))
        raise
    finally:
        nesting[0] -= 1

class Again:
    def parse(self, inputs, outputs, context):
        call_again()
        return ParseResult(success=True, outputs={{o.name: ResolvedValue("x") for o in outputs}})
    def format(self, inputs, context):
        call_again()
        return FormatResult(success=True, output="l")

def hang_chain(config, levels):
    registry = Registry.instance(config)
    registry.register_functor(INFO, Again())
    assert resolvers[config].context_from_path("/pytest/api/deep/top").status == ResolverStatus.SUCCESS
    parent = registry.get_schema("api.deep").root_segments[0]
    for index in range(2, levels + 1):
        segment = TarvoSegment()
        segment.name = "l%d" % index
        segment.pattern = "l"
        segment.format = [{{"expressions": ["l"]}}]
        parent.branches = {{"": [segment]}}
        parent = segment
    parent.endpoint = "bottom"
    return parent

Registry.instance("stack.shallow").register_functor(INFO, Again())
hang_chain("stack.read", READ_LEVELS).parse = [{{"expressions": ["$shout({{value}}) -> loud"]}}]
hang_chain("stack.write", WRITE_LEVELS).format = [{{"expressions": ["$shout({{x}})"]}}]

outcome = []
def run():
    try:
        outcome.append(CALLS["shallow" if SHALLOW > 0 else WALK]().status.name)
    except RecursionError as error:
        refusals.add(str(error))
        outcome.append("refused")

threading.stack_size({stack_kib} * 1024)
thread = threading.Thread(target=run)
thread.start()
thread.join()
print(outcome[0], deepest[0], "|".join(sorted(refusals)))
"""


class StackTest(unittest.TestCase):
    def test_nested_walks_down_deep_trees_never_run_the_stack_out(self):
        environment = dict(os.environ, TARVO_SCHEMA_PATH=os.pathsep.join([SCHEMAS, DEEP_SCHEMAS]))
        for stack_kib in (2048, 1024, 512):
            for walk, shallow in (("read", 0), ("read", 20), ("write", 0), ("write", 20)):
                with self.subTest(stack_kib=stack_kib, walk=walk, shallow=shallow):
                    script = DEEP_NESTING.format(seconds=CHILD_SECONDS - 10, stack_kib=stack_kib, walk=walk,
                                                 shallow=shallow)
                    finished = subprocess.run([sys.executable, "-c", textwrap.dedent(script)], capture_output=True,
                                              text=True, env=environment, timeout=CHILD_SECONDS)
                    self.assertEqual(finished.returncode, 0, finished.stderr)
                    for mark in SANITIZER_MARKS:
                        self.assertNotIn(mark, finished.stderr)
                    outcome, deepest, refusals = finished.stdout.strip().split(" ", 2)
                    # A write down to the functor answers with what the failed functor left unwritten.
                    self.assertIn(outcome, ("SUCCESS", "PARTIAL", "refused"))
                    self.assertLessEqual(int(deepest), 24)
                    for refusal in refusals.split("|"):
                        self.assertTrue(refusal.startswith("tarvo calls nested"), refusal)

if __name__ == "__main__":
    unittest.main()
