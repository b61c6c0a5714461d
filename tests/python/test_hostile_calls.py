"""A hostile Python caller of the module, driven at random from a seed.

Functors written in Python run in the middle of the core's walks, with the
interpreter lock taken back, so they can change everything the walk is
reading: the schema being walked, the graph being evaluated, the records passed
in, the registry itself. They can resolve again, start threads, run finalisers
and drop the last reference to what the caller is using. The module may answer
any of that with an exception or a failed result; it must not crash, hang, grow
without bound or trip a sanitizer.

The test runs child interpreters, each for a slice of TARVO_HOSTILE_SECONDS
(default 5), so that a crash is seen from outside with the seed that caused it.
Replay one seed in this process, step by step, with:

    python test_hostile_calls.py --seed N --steps K [--only a,b] [--stack-threads] [--all]

Steps known to fail until the module is mended are in KNOWN_FAULT_STEPS and are
skipped unless TARVO_HOSTILE_ALL=1 (or --all).
"""

import argparse
import faulthandler
import gc
import os
import random
import resource
import subprocess
import sys
import threading
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HOSTILE_DIR = os.path.join(ROOT, "tests", "data", "python_bindings", "hostile")
# Read when a registry first discovers schemas, so before anything is imported.
os.environ["TARVO_SCHEMA_PATH"] = HOSTILE_DIR

from tarvo import (Box, ExpressionMode, FormatResult, FunctorContext, GenericResolver, ParseResult,  # noqa: E402
                   ResolvedValue, Target, TarvoConfig, TarvoSchemaInfo, TarvoFunctorInfo, TarvoSegment)
from tarvo.core import ExpressionEvaluator, ExpressionParser, FileSchemaLoader, Registry  # noqa: E402

BUDGET_SECONDS = float(os.environ.get("TARVO_HOSTILE_SECONDS", "5"))
RUN_KNOWN_FAULTS = os.environ.get("TARVO_HOSTILE_ALL") == "1"

# Steps that crash, hang or leak until the module is mended, skipped unless
# asked for. Each entry names a step, a variant that steps draw (an edit, an
# evaluation change, "tight_reentry", "running_functor") in any step, or one
# variant in one step as "step:variant"; "memory_cycles" is the memory test.
KNOWN_FAULT_STEPS = set()
# More to skip in one run, named the same way, comma-separated, even with the
# known faults run: for narrowing a fault down.
EXTRA_SKIPPED_STEPS = set(filter(None, os.environ.get("TARVO_HOSTILE_SKIP", "").split(",")))


def skipped_steps(run_all):
    return EXTRA_SKIPPED_STEPS if run_all else KNOWN_FAULT_STEPS | EXTRA_SKIPPED_STEPS


# What the module may answer a hostile call with.
CLEAN_ERRORS = (RuntimeError, ValueError, TypeError)  # RecursionError is a RuntimeError

# A thread of a step still running after this long is stuck.
JOIN_SECONDS = 20
# Added to a child's slice for the step it is in when the slice ends; past
# that the child dumps its threads and exits, and the parent calls it a hang.
CHILD_GRACE_SECONDS = 60
HANG_EXIT = 3
# Peak resident memory may grow this much over the cycle rounds: the first
# rounds grow the allocator's pools, a leak of a registry per round grows far more.
MEMORY_SLACK_KIB = 12 * 1024
# Under AddressSanitizer freed memory waits in a quarantine, which the memory
# child turns off; the redzones still double what each round allocates.
SANITIZED = "asan" in os.environ.get("LD_PRELOAD", "").lower()
NO_QUARANTINE = "quarantine_size_mb=0:thread_local_quarantine_size_kb=0"
MEMORY_ROUNDS = 4500
MEMORY_WARMUP_ROUNDS = 500
# Re-entry of the unbounded kind happens on threads this small in some children.
SMALL_STACK = 2 * 1024 * 1024

HOOK = TarvoFunctorInfo(uid="tests.hostile.Hook", name="hook")
CYCLE = TarvoFunctorInfo(uid="tests.hostile.Cycle", name="cyc")
UIDS = ["hostile.walk", "hostile.flat"]
REGISTRY_NAMES = ["a", "b"]

# Locations and contexts that reach every hook call of the fixtures.
READS = ["/hostile/walk/abc/comp/sh_10/p_v2&lhigh", "/hostile/walk/abc/anim/take3", "/hostile/walk/abc/comp/sh_10",
         "/hostile/walk/abc/zzz", "/hostile/flat/x1"]
WRITES = [({"show": "abc", "task": "comp", "name": "sh", "number": 10, "version": 2, "lod": "high"}, "parts"),
          ({"show": "abc", "task": "anim", "take": 3}, "take"), ({"show": "abc", "task": "anim"}, "anim_task"),
          ({"show": "abc", "task": "comp", "name": "sh", "number": 10}, None), ({"name": "x1"}, "flat")]
EXPRESSIONS = ["$hook({name}) -> a", "$hook({a}) -> b", "$uppercase({b}) -> c"]


class SkipStep(Exception):
    """The step drew a variant that is a known fault."""


class Hook:
    """The functor `hook`: runs what the step planned for this call, then answers plainly.

    `plan` holds one action per call, taken in order; `every_call` runs on each
    call after it. An action's clean errors fail the call as a functor's
    errors do; anything else is the driver's or the module's surprise.
    """

    def __init__(self, driver):
        self.driver = driver
        self.plan = []
        self.every_call = None

    def _act(self, kind, inputs, context):
        call = Call(kind, inputs, context)
        try:
            action = self.plan.pop(0)
        except IndexError:
            action = None
        try:
            if action is not None:
                action(call)
            if self.every_call is not None:
                self.every_call(call)
        except CLEAN_ERRORS:
            raise
        except BaseException as error:  # noqa: B902 - every other kind is reported
            self.driver.surprise(f"hook {kind}: {error!r}")
            raise

    def parse(self, inputs, outputs, context):
        self._act("parse", inputs, context)
        text = str(inputs[0]).upper() if inputs else ""
        return ParseResult(success=True, outputs={output.name: ResolvedValue(text) for output in outputs})

    def format(self, inputs, context):
        self._act("format", inputs, context)
        return FormatResult(success=True, output="_".join(map(str, inputs)))


class Call:
    def __init__(self, kind, inputs, context):
        self.kind, self.inputs, self.context = kind, inputs, context


class Driver:
    """What the steps share: two registries with their hooks and resolvers, the log and the surprises."""

    def __init__(self, log, run_all=RUN_KNOWN_FAULTS):
        self.log = log
        self.registries = {name: Registry.instance(f"hostile.{name}") for name in REGISTRY_NAMES}
        self.hooks = {name: Hook(self) for name in REGISTRY_NAMES}
        self.resolvers = {}
        self.surprises = []
        self.local = threading.local()
        self.skipped = skipped_steps(run_all)
        self.step_name = ""
        self.counter = 0

    def note(self, text):
        self.log(f"  {threading.current_thread().name}: {text}")

    def surprise(self, text):
        self.surprises.append(text)
        self.note("SURPRISE " + text)

    def require(self, variant):
        """Skips the step when the variant it drew is a known fault, in any step or in this one."""
        self.note(variant)
        for name in [variant, f"{self.step_name}:{variant}"]:
            if name in self.skipped:
                raise SkipStep(name)

    def unique(self):
        self.counter += 1
        return self.counter

    def prepare(self, rng):
        """Each step starts from freshly built schemas, its hooks registered and idle."""
        for name, registry in self.registries.items():
            hook = self.hooks[name]
            hook.plan, hook.every_call = [], None
            registry.register_functor(HOOK, hook)
            registry.clear_cache()
            # A cleared registry has forgotten the schema files, which only a new resolver discovers again.
            if name not in self.resolvers or registry.get_schema_info(UIDS[0]) is None or rng.random() < 0.1:
                self.resolvers[name] = GenericResolver(config_id=f"hostile.{name}")

    def schema(self, name, rng):
        uid = rng.choice(UIDS)
        schema = self.registries[name].get_schema(uid)
        return uid, schema

    def depth(self):
        return getattr(self.local, "depth", 0)

    def nested(self, bound, function):
        """Runs `function` one level deeper unless this thread is `bound` levels deep already."""
        depth = self.depth()
        if depth >= bound:
            return None
        self.local.depth = depth + 1
        try:
            return function()
        finally:
            self.local.depth = depth

    def join_or_hang(self, threads, what):
        deadline = time.monotonic() + JOIN_SECONDS
        for thread in threads:
            thread.join(max(0.0, deadline - time.monotonic()))
        stuck = [thread.name for thread in threads if thread.is_alive()]
        if stuck:
            self.hang(f"{what}: {stuck} still running after {JOIN_SECONDS} s")

    def hang(self, message):
        self.log(f"HANG in {self.step_name}: {message}")
        sys.stdout.flush()
        faulthandler.dump_traceback(all_threads=True)
        os._exit(HANG_EXIT)

    def thread(self, name, function):
        """A thread whose clean errors are answers and whose other errors are surprises."""

        def run():
            try:
                function()
            except CLEAN_ERRORS as error:
                self.note(f"clean {error!r}")
            except BaseException as error:  # noqa: B902 - reported by the step
                self.surprise(f"{name}: {error!r}")

        return threading.Thread(target=run, name=f"{self.step_name}.{name}", daemon=True)


# --- Operations: one call on a resolver, its answer read through ---

def consume(result):
    """Reads every part of an answer, so a result built from freed memory is touched."""
    if isinstance(result, (dict, str)) or result is None:
        return result
    return (result.status, result.context.to_dict(), result.schema_uid, result.schema_endpoint, result.resolved_path,
            [(match.resolved_path, match.context.to_dict()) for match in result.matches])


def consume_outputs(result):
    return (result.success, result.message, {name: output.value for name, output in result.outputs.items()})


def read_location(resolver, rng):
    schema = rng.choice([None, None, "hostile.walk"])
    return consume(resolver.context_from_path(rng.choice(READS), schema=schema))


def write_location(resolver, rng):
    context, endpoint = rng.choice(WRITES)
    return consume(resolver.path_from_context(context, endpoint=endpoint, include_children=rng.random() < 0.2))


def read_template(resolver, rng):
    return resolver.parse_template_value("sh_10", "tag", context=rng.choice([None, {"k": 1}]))


def write_template(resolver, rng):
    return resolver.format_template_value({"name": "sh", "number": 10}, "tag")


def which_schema(resolver, rng):
    return resolver.schema_from_path(rng.choice(READS))


OPERATIONS = [read_location, write_location, read_template, write_template, which_schema]


# Each calls the hook exactly once, so resolving again from every call grows
# the nesting linearly, not by a power of the calls per walk.
def read_flat(resolver, rng):
    return consume(resolver.context_from_path("/hostile/flat/x1"))


def write_flat(resolver, rng):
    return consume(resolver.path_from_context({"name": "x1"}, endpoint="flat"))


SINGLE_CALL_OPERATIONS = [read_flat, write_flat, read_template, write_template]


def resolve(driver, rng, name, operations=OPERATIONS):
    operation = rng.choice(operations)
    driver.note(f"{operation.__name__} on {name}")
    try:
        return operation(driver.resolvers[name], rng)
    except CLEAN_ERRORS as error:
        driver.note(f"clean {error!r}")
        return None


# --- Edits made from inside a functor (or a finaliser: `call` is None then) ---

def segments_of(schema, limit=40):
    found, pending = [], list(schema.root_segments)
    while pending and len(found) < limit:
        segment = pending.pop()
        found.append(segment)
        for children in segment.branches.values():
            pending.extend(children)
        pending.extend(segment.partitions)
    return found


def new_segment(name, pattern):
    segment = TarvoSegment()
    segment.name, segment.pattern = name, pattern
    segment.format = [{"expressions": ["$hook({show})"]}]
    return segment


def edited_segment(driver, rng, name):
    uid, schema = driver.schema(name, rng)
    segments = segments_of(schema) if schema is not None else []
    if not segments:
        driver.note(f"{uid} not built")
        return None
    index = rng.randrange(len(segments))
    driver.note(f"segment {index} of {uid}")
    return segments[index]


def edit_root_segments(driver, rng, name, call):
    uid, schema = driver.schema(name, rng)
    if schema is not None:
        roots = schema.root_segments
        schema.root_segments = rng.choice([[], roots[::-1], [TarvoSegment()], roots + [new_segment("extra", "x")]])


def edit_parse(driver, rng, name, call):
    segment = edited_segment(driver, rng, name)
    if segment is not None:
        segment.parse = rng.choice([[], [{"expressions": ["$hook({value}) -> code"], "targets": {"code": "code"}}],
                                    [{"expressions": ["$nosuch({value}) -> x"]}], segment.parse * 2])


def edit_format(driver, rng, name, call):
    segment = edited_segment(driver, rng, name)
    if segment is not None:
        segment.format = rng.choice([[], [{"expressions": ["{show}"]}],
                                     [{"expressions": ["$hook({name})"], "when": {"keys": ["name"]}}]])


def edit_targets(driver, rng, name, call):
    segment = edited_segment(driver, rng, name)
    if segment is not None:
        segment.targets = rng.choice([{}, {"code": Target()}])


def edit_branches(driver, rng, name, call):
    segment = edited_segment(driver, rng, name)
    if segment is not None:
        segment.branches = rng.choice([{}, {"": [TarvoSegment()]}, {"comp": [new_segment("late", "([a-z]+)")]}])


def edit_partitions(driver, rng, name, call):
    segment = edited_segment(driver, rng, name)
    if segment is not None:
        segment.partitions = rng.choice([[], [new_segment("part", "v(\\d+)")]])


def edit_name(driver, rng, name, call):
    segment = edited_segment(driver, rng, name)
    if segment is not None:
        segment.name = rng.choice(["", "renamed", "n" * 300])


def edit_pattern(driver, rng, name, call):
    segment = edited_segment(driver, rng, name)
    if segment is not None:
        segment.pattern = rng.choice([None, "((", "", "([a-z]+)", "[a-z]+_(\\d+)"])


def edit_info(driver, rng, name, call):
    uid, schema = driver.schema(name, rng)
    if schema is not None:
        if rng.random() < 0.5:
            schema.info = TarvoSchemaInfo()
        else:
            schema.info.uid, schema.info.root_path = "hostile.renamed", "/elsewhere"


def edit_config(driver, rng, name, call):
    uid, schema = driver.schema(name, rng)
    if schema is not None:
        if rng.random() < 0.5:
            schema.config = TarvoConfig(global_variables={"value": "g", "show": 1}, case_sensitive=True)
        else:
            schema.config.global_variables = {}


def edit_call_context(driver, rng, name, call):
    context = call.context if call is not None else FunctorContext()
    context.context = rng.choice([{}, {"name": {"nested": 1}}])
    context.parent, context.segment = "/elsewhere", ""
    context.variables = {"value": 2}


def clear_cache(driver, rng, name, call):
    driver.registries[name].clear_cache()


def clear_registry(driver, rng, name, call):
    driver.registries[name].clear()


def replace_hook(driver, rng, name, call):
    # The adapter running this call is released once the cache lets go of it.
    registry = driver.registries[name]
    driver.hooks[name] = hook = Hook(driver)
    registry.register_functor(HOOK, hook)
    registry.clear_cache()


def register_other(driver, rng, name, call):
    driver.registries[name].register_functor(TarvoFunctorInfo(uid=f"tests.hostile.Other{driver.unique()}"), Hook(driver))


def load_schemas(driver, rng, name, call):
    loader = FileSchemaLoader(driver.registries[name])
    loader.preload()
    loader.match(path=rng.choice(READS))
    loader.load_schema(rng.choice(UIDS))


def call_hook_directly(driver, rng, name, call):
    functor = driver.registries[name].get_functor(HOOK.uid)
    # Nothing is registered under the uid after a clear.
    if functor is not None:
        functor.format(["direct"], FunctorContext())


def drop_resolver(driver, rng, name, call):
    # The resolver running this call loses its last reference but the caller's.
    driver.resolvers[name] = GenericResolver(config_id=f"hostile.{name}")
    gc.collect()


SCHEMA_EDITS = [edit_root_segments, edit_parse, edit_format, edit_targets, edit_branches, edit_partitions, edit_name,
                edit_pattern, edit_info, edit_config, edit_call_context]
REGISTRY_EDITS = [clear_cache, clear_registry, replace_hook, register_other, load_schemas, call_hook_directly,
                  drop_resolver]


def edit_action(driver, rng, name, edits):
    edit = rng.choice(edits)
    driver.require(edit.__name__)
    seed = rng.getrandbits(32)

    def act(call):
        driver.note(f"{edit.__name__} in {call.kind if call else 'finaliser'}")
        edit(driver, random.Random(seed), name, call)

    return act


def idle_calls(rng):
    return [None] * rng.randint(0, 2)


def plan_edits(driver, rng, name, edits):
    hook = driver.hooks[name]
    for _ in range(rng.randint(1, 3)):
        hook.plan += idle_calls(rng) + [edit_action(driver, rng, name, edits)]


# --- Steps ---

STEPS = {}


def step(function):
    STEPS[function.__name__] = function
    return function


@step
def edit_schema_mid_walk(driver, rng):
    name = rng.choice(REGISTRY_NAMES)
    plan_edits(driver, rng, name, SCHEMA_EDITS)
    # Later walks read the tree as the edits left it.
    for _ in range(rng.randint(1, 3)):
        resolve(driver, rng, name)


@step
def edit_registry_mid_walk(driver, rng):
    name = rng.choice(REGISTRY_NAMES)
    plan_edits(driver, rng, name, REGISTRY_EDITS + SCHEMA_EDITS[:2])
    for _ in range(rng.randint(1, 2)):
        resolve(driver, rng, name)


def evaluation_edit(driver, rng, graph, context, config, evaluator):
    graph_edits = {
        "expressions_emptied": lambda: setattr(graph, "expressions", []),
        "expressions_shortened": lambda: setattr(graph, "expressions", graph.expressions[:1]),
        "expressions_lengthened": lambda: setattr(graph, "expressions", graph.expressions * 2),
        "expression_inputs": lambda: [setattr(expression, "inputs", []) for expression in graph.expressions[:1]],
        "connections": lambda: setattr(graph, "connections", rng.choice([{}, {(0, 0): (7, 0)}])),
        "outputs": lambda: setattr(graph, "outputs", []),
        "inputs": lambda: setattr(graph, "inputs", []),
        "mode": lambda: setattr(graph, "mode", ExpressionMode.Format),
        "context_replaced": lambda: setattr(context, "context", {}),
        "context_variables": lambda: setattr(context, "variables", {"name": "v"}),
        "config_variables": lambda: setattr(config, "global_variables", {}),
        "config_functor_variables": lambda: setattr(config, "functor_variables", {"hook": {"a": 1}}),
        "evaluated_again": lambda: evaluator.evaluate_graph(graph, context, config),
    }
    variant = rng.choice(sorted(graph_edits))
    driver.require(variant)

    def act(call):
        driver.note(f"{variant} in {call.kind}")
        graph_edits[variant]()

    return act


@step
def edit_graph_mid_evaluation(driver, rng):
    name = rng.choice(REGISTRY_NAMES)
    registry = driver.registries[name]
    graph = ExpressionParser(registry).parse_expressions(EXPRESSIONS)
    context = FunctorContext(context={"name": "abc"}, variables={"extra": 1})
    config = TarvoConfig(global_variables={"g": 1})
    evaluator = ExpressionEvaluator(registry)
    hook = driver.hooks[name]
    for _ in range(rng.randint(1, 2)):
        hook.plan += idle_calls(rng) + [evaluation_edit(driver, rng, graph, context, config, evaluator)]
    way = rng.choice(["graph", "parse_expression", "format_expression"])
    driver.note(way)
    try:
        if way == "graph":
            result = evaluator.evaluate_graph(graph, context, config)
            consume_outputs(result)
        elif way == "parse_expression":
            # The expression is read from the graph, so it lives in the graph's storage.
            evaluator.evaluate_parse_expression(graph.expressions[0], ["abc"], context, config)
        else:
            evaluator.evaluate_format_expression(graph.expressions[0], context, config)
    except CLEAN_ERRORS as error:
        driver.note(f"clean {error!r}")


def edit_box_while_iterating(driver, rng, box):
    for index, key in enumerate(box):
        if index > 40:
            break
        change = rng.randrange(4)
        if change == 0 and key in box.keys():
            del box[key]
        elif change == 1:
            box[f"{key}_{index}"] = index
        elif change == 2:
            box[key] = {"nested": {"deeper": index}}
        else:
            box.to_dict()
    return box


@step
def iterate_box_while_editing(driver, rng):
    name = rng.choice(REGISTRY_NAMES)
    where = rng.choice(["result", "new", "functor"])
    driver.note(where)
    if where == "functor":
        driver.hooks[name].plan += idle_calls(rng) + [lambda call: edit_box_while_iterating(driver, rng,
                                                                                           call.context.context)]
        resolve(driver, rng, name)
        return
    if where == "result":
        result = driver.resolvers[name].context_from_path(READS[0])
        box = result.context
    else:
        box = Box({"a": 1, "b": {"c": 2}, "d": [1, 2], "e": "x"})
    edit_box_while_iterating(driver, rng, box)


@step
def reenter_bounded(driver, rng):
    name = rng.choice(REGISTRY_NAMES)
    bound = rng.randint(1, 3)
    budget = [30]
    driver.note(f"bound {bound}")

    def again(call):
        if budget[0] > 0:
            budget[0] -= 1
            driver.nested(bound, lambda: resolve(driver, rng, name))

    driver.hooks[name].every_call = again
    if rng.random() < 0.3:
        plan_edits(driver, rng, name, SCHEMA_EDITS)
    resolve(driver, rng, name)


class TightReentry:
    """Resolves again straight from parse and format: one Python frame per level.

    The recursion limit then allows the most levels, each with the core's
    frames in between, so the native stack runs out first if anything does.
    """

    def __init__(self, method, *arguments):
        self.method, self.arguments, self.levels = method, arguments, 0

    def parse(self, inputs, outputs, context):
        self.levels += 1
        self.method(*self.arguments)
        return ParseResult(success=True)

    def format(self, inputs, context):
        self.levels += 1
        self.method(*self.arguments)
        return FormatResult(success=True, output="x1")


TIGHT_CALLS = {
    "read_flat": lambda resolver: (resolver.context_from_path, "/hostile/flat/x1"),
    "write_flat": lambda resolver: (resolver.path_from_context, {"name": "x1"}, "flat"),
    "read_template": lambda resolver: (resolver.parse_template_value, "sh_10", "tag"),
    "write_template": lambda resolver: (resolver.format_template_value, {"name": "sh", "number": 10}, "tag"),
}


@step
def reenter_unbounded(driver, rng):
    """Resolving again from every call until the interpreter's recursion limit says no."""
    name = rng.choice(REGISTRY_NAMES)
    operation = rng.choice(SINGLE_CALL_OPERATIONS)
    resolver = driver.resolvers[name]
    if rng.random() < 0.5:
        driver.require("tight_reentry")
        method, *arguments = TIGHT_CALLS[operation.__name__](resolver)
        functor = TightReentry(method, *arguments)
        driver.registries[name].register_functor(HOOK, functor)
        driver.registries[name].clear_cache()
        counted = lambda: functor.levels  # noqa: E731
    else:
        levels = [0]

        def again(call):
            levels[0] += 1
            operation(resolver, rng)

        driver.hooks[name].every_call = again
        counted = lambda: levels[0]  # noqa: E731
    driver.note(operation.__name__)
    try:
        operation(resolver, rng)
    except CLEAN_ERRORS as error:
        driver.note(f"clean {error!r}")
    driver.note(f"{counted()} levels")


class Finaliser:
    """Runs an edit when the collector frees it; it sits in a cycle, so only the collector does."""

    def __init__(self, driver, action):
        self.driver, self.action, self.cycle = driver, action, self

    def __del__(self):
        try:
            self.action(None)
        except CLEAN_ERRORS:
            pass
        except BaseException as error:  # noqa: B902 - a finaliser's errors are only printed otherwise
            self.driver.surprise(f"finaliser: {error!r}")


class FinalisedHook(Hook):
    def __init__(self, driver, action):
        super().__init__(driver)
        self.action = action

    def __del__(self):
        Finaliser.__del__(self)


@step
def finaliser_mid_call(driver, rng):
    name = rng.choice(REGISTRY_NAMES)
    if rng.random() < 0.3:
        # The running functor itself is the object finalised, once replaced mid-call.
        driver.require("running_functor")
        hook = FinalisedHook(driver, edit_action(driver, rng, name, SCHEMA_EDITS + REGISTRY_EDITS))
        driver.hooks[name] = hook
        driver.registries[name].register_functor(HOOK, hook)
        driver.registries[name].clear_cache()
        hook.plan += idle_calls(rng) + [edit_action(driver, rng, name, [replace_hook])]
        del hook
    else:
        for _ in range(rng.randint(1, 3)):
            Finaliser(driver, edit_action(driver, rng, name, SCHEMA_EDITS + REGISTRY_EDITS))
    driver.hooks[name].plan += idle_calls(rng) + [lambda call: gc.collect()]
    resolve(driver, rng, name)
    gc.collect()


@step
def threads_across_registries(driver, rng):
    """Threads resolve on both registries; each registry's functor resolves through the other."""
    seeds = [rng.getrandbits(32) for _ in range(rng.randint(2, 4))]
    inner = random.Random(rng.getrandbits(32))
    for name, other in zip(REGISTRY_NAMES, reversed(REGISTRY_NAMES)):
        def again(call, other=other):
            driver.nested(1, lambda: resolve(driver, inner, other))

        driver.hooks[name].every_call = again

    def work(seed):
        local = random.Random(seed)
        for _ in range(local.randint(2, 8)):
            resolve(driver, local, local.choice(REGISTRY_NAMES))

    threads = [driver.thread(f"t{index}", lambda seed=seed: work(seed)) for index, seed in enumerate(seeds)]
    for thread in threads:
        thread.start()
    driver.join_or_hang(threads, "threads across registries")


@step
def thread_inside_functor(driver, rng):
    """The functor starts a thread that uses the functor's own registry, and waits for it."""
    name = rng.choice(REGISTRY_NAMES)
    fresh = rng.random() < 0.5
    driver.note("fresh resolver" if fresh else "the calling resolver")
    seed = rng.getrandbits(32)

    def start_and_join(call):
        def inner():
            local = random.Random(seed)
            resolver = GenericResolver(config_id=f"hostile.{name}") if fresh else driver.resolvers[name]
            operation = local.choice(OPERATIONS)
            driver.note(f"inner {operation.__name__}")
            operation(resolver, local)

        thread = driver.thread("inner", inner)
        thread.start()
        driver.join_or_hang([thread], "thread started by a functor")

    driver.hooks[name].plan += idle_calls(rng) + [start_and_join]
    resolve(driver, rng, name)


def change_registry(driver, rng, name):
    registry = driver.registries[name]
    change = rng.choice(["register", "clear", "clear_cache", "load", "direct"])
    driver.note(f"change {change} on {name}")
    if change == "register":
        registry.register_functor(TarvoFunctorInfo(uid=f"tests.hostile.Other{driver.unique()}"), Hook(driver))
        registry.register_functor(HOOK, driver.hooks[name])
    elif change == "clear":
        registry.clear()
        registry.register_functor(HOOK, driver.hooks[name])
    elif change == "clear_cache":
        registry.clear_cache()
    elif change == "load":
        load_schemas(driver, rng, name, None)
    else:
        call_hook_directly(driver, rng, name, None)


@step
def registry_changes_from_threads(driver, rng):
    seeds = [rng.getrandbits(32) for _ in range(rng.randint(2, 4))]
    inner = random.Random(rng.getrandbits(32))
    if rng.random() < 0.5:
        for name in REGISTRY_NAMES:
            driver.hooks[name].every_call = lambda call, name=name: driver.nested(
                1, lambda: resolve(driver, inner, name))

    def resolving(seed):
        local = random.Random(seed)
        for _ in range(local.randint(2, 8)):
            name = local.choice(REGISTRY_NAMES)
            # A new resolver discovers the schemas again after a clear on another thread.
            resolver = GenericResolver(config_id=f"hostile.{name}")
            operation = local.choice(OPERATIONS)
            try:
                operation(resolver, local)
            except CLEAN_ERRORS as error:
                driver.note(f"clean {error!r}")

    def changing(seed):
        local = random.Random(seed)
        for _ in range(local.randint(2, 8)):
            change_registry(driver, local, local.choice(REGISTRY_NAMES))

    threads = [driver.thread("changer", lambda: changing(seeds[0]))]
    threads += [driver.thread(f"r{index}", lambda seed=seed: resolving(seed)) for index, seed in enumerate(seeds[1:])]
    for thread in threads:
        thread.start()
    driver.join_or_hang(threads, "registry changes from threads")


class CycleFunctor:
    """Holds the registry it is registered in, through a path the collector cannot see."""

    def __init__(self, registry, action=None):
        self.registry, self.action = registry, action

    def parse(self, inputs, outputs, context):
        if self.action is not None:
            action, self.action = self.action, None
            action()
        return ParseResult(success=True, outputs={output.name: ResolvedValue(1) for output in outputs})

    def format(self, inputs, context):
        return FormatResult(success=True, output="c")


OWNED_CHANGES = ["clear", "replace", "collect", "drop_evaluator", "parse_again", "load"]


def owned_registry_round(driver, rng, changes=OWNED_CHANGES, cycle=True):
    """A registry owned by Python, its functor pointing back at it, used and dropped."""
    registry = Registry(f"hostile.owned.{driver.unique()}")
    parser = ExpressionParser(registry)
    holder = [ExpressionEvaluator(registry)]

    def mid_call():
        change = rng.choice(changes)
        driver.note(f"owned {change}")
        if change == "clear":
            registry.clear()
        elif change == "replace":
            registry.register_functor(CYCLE, CycleFunctor(registry if cycle else None))
            registry.clear_cache()
        elif change == "collect":
            gc.collect()
        elif change == "drop_evaluator":
            holder.clear()
        elif change == "parse_again":
            parser.parse_expressions(["$cyc({x}) -> y"])
        else:
            FileSchemaLoader(registry).preload()

    functor = CycleFunctor(registry if cycle else None, mid_call)
    if cycle:
        registry.functor = functor
    registry.register_functor(CYCLE, functor)
    if rng.random() < 0.3:
        FileSchemaLoader(registry).preload()
    graph = parser.parse_expressions(["$cyc({x}) -> y", "$cyc({y}) -> z"])
    try:
        holder[0].evaluate_graph(graph, FunctorContext(context={"x": 1}), TarvoConfig())
    except CLEAN_ERRORS as error:
        driver.note(f"clean {error!r}")


@step
def owned_registry_cycle(driver, rng):
    owned_registry_round(driver, rng)
    if rng.random() < 0.5:
        gc.collect()


STEP_NAMES = sorted(STEPS)
# Run on small thread stacks by some children.
REENTRY_STEPS = ["reenter_bounded", "reenter_unbounded", "thread_inside_functor", "edit_schema_mid_walk"]


# --- Running steps: in a child, or replayed in this process ---

def log_line(text):
    print(text, flush=True)


def run_steps(seed, steps=None, seconds=None, only=None, run_all=RUN_KNOWN_FAULTS):
    """Runs steps drawn from `seed` until `steps` have run or `seconds` have passed."""
    driver = Driver(log_line, run_all)
    names = sorted(only) if only else STEP_NAMES
    master = random.Random(seed)
    deadline = None if seconds is None else time.monotonic() + seconds
    index = 0
    while (steps is None or index < steps) and (deadline is None or time.monotonic() < deadline):
        name = master.choice(names)
        step_seed = master.getrandbits(32)
        rng = random.Random(step_seed)
        driver.step_name = name
        log_line(f"step {index} {name} {step_seed}")
        if name in driver.skipped:
            log_line("  skipped: known fault")
        else:
            driver.prepare(rng)
            try:
                STEPS[name](driver, rng)
            except SkipStep as skipped:
                log_line(f"  skipped: known fault {skipped}")
        if driver.surprises:
            raise AssertionError(f"step {index} {name}: {driver.surprises}")
        index += 1
    log_line(f"DONE {index} steps")
    return index


def run_on_small_stack(function):
    """Runs `function` on a thread of SMALL_STACK bytes, as threads made after it will be."""
    threading.stack_size(SMALL_STACK)
    outcome = []

    def run():
        try:
            outcome.append(function())
        except BaseException as error:  # noqa: B902 - raised again on the caller's thread
            outcome.append(error)

    thread = threading.Thread(target=run, name="small-stack")
    thread.start()
    thread.join()
    if isinstance(outcome[0], BaseException):
        raise outcome[0]
    return outcome[0]


def memory_rounds(seed, rounds, warmup, cycle=True):
    """Owned registries in cycles, made and dropped; prints the peak memory's growth after the warm-up."""
    driver = Driver(lambda text: None)
    rng = random.Random(seed)
    for name in REGISTRY_NAMES:
        driver.registries[name].register_functor(HOOK, driver.hooks[name])
    before = None
    for index in range(rounds):
        if index == warmup:
            gc.collect()
            before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        # Collecting inside the rounds would take most of the time; the collector's own runs suffice.
        owned_registry_round(driver, rng, [change for change in OWNED_CHANGES if change != "collect"], cycle)
        if driver.surprises:
            raise AssertionError(driver.surprises)
    gc.collect()
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(f"MEMORY growth_kib={after - before} rounds={rounds - warmup}", flush=True)


def child_main(arguments):
    # The hard limit of a stuck child: its threads' stacks go to stderr, then it exits.
    faulthandler.dump_traceback_later(arguments.seconds + CHILD_GRACE_SECONDS, exit=True)
    only = arguments.only.split(",") if arguments.only else None
    if arguments.memory:
        memory_rounds(arguments.seed, MEMORY_ROUNDS, MEMORY_WARMUP_ROUNDS)
        return
    seconds = None if arguments.steps is not None else arguments.seconds
    work = lambda: run_steps(arguments.seed, steps=arguments.steps, seconds=seconds, only=only,  # noqa: E731
                             run_all=arguments.all or RUN_KNOWN_FAULTS)
    if arguments.stack_threads:
        run_on_small_stack(work)
    else:
        work()


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seed", type=int, required=True)
    parser.add_argument("--steps", type=int, help="run this many steps instead of for --seconds")
    parser.add_argument("--seconds", type=float, default=BUDGET_SECONDS)
    parser.add_argument("--only", help="comma-separated step names to draw from")
    parser.add_argument("--stack-threads", action="store_true", help="run the steps on a 2 MiB thread")
    parser.add_argument("--all", action="store_true", help="also run the known faults")
    parser.add_argument("--memory", action="store_true", help="measure memory over owned registry cycles")
    return parser.parse_args(argv)


# --- The test: children judged from outside ---

# label, arguments, share of the budget
CHILDREN = [
    ("mixed", [], 3),
    ("mixed", [], 3),
    ("mixed", [], 3),
    ("re-entry on 2 MiB threads", ["--stack-threads", "--only", ",".join(REENTRY_STEPS)], 2),
    ("re-entry on 2 MiB threads", ["--stack-threads", "--only", ",".join(REENTRY_STEPS)], 2),
]
MEMORY_SHARE = 2
SANITIZER_MARKS = ["AddressSanitizer", "runtime error:", "ThreadSanitizer", "LeakSanitizer"]


def tail(text, lines):
    return "\n".join(text.splitlines()[-lines:])


def replay_command(arguments, stdout):
    """The command that runs the failed child's steps again in one process, up to the last one begun."""
    command = [sys.executable, os.path.abspath(__file__)] + arguments
    begun = [line.split()[1] for line in stdout.splitlines() if line.startswith("step ")]
    if begun:
        seconds = command.index("--seconds")
        command[seconds:seconds + 2] = ["--steps", str(int(begun[-1]) + 1)]
    return " ".join(command)


def run_child(arguments, seconds, environment=None):
    """Runs one child; returns its stdout, or the report of how it failed."""
    command = [sys.executable, os.path.abspath(__file__)] + arguments
    try:
        finished = subprocess.run(command, capture_output=True, text=True, env=environment,
                                  timeout=seconds + CHILD_GRACE_SECONDS + 30)
    except subprocess.TimeoutExpired as expired:
        stdout = expired.stdout.decode(errors="replace") if isinstance(expired.stdout, bytes) else expired.stdout or ""
        return None, (f"hang (killed after {expired.timeout:.0f} s)\nreplay: {replay_command(arguments, stdout)}\n"
                      f"--- log tail ---\n{tail(stdout, 15)}")
    code, stdout, stderr = finished.returncode, finished.stdout, finished.stderr
    kind = None
    if code < 0:
        kind = f"crash (signal {-code})"
    elif any(mark in stderr for mark in SANITIZER_MARKS):
        kind = "sanitizer report"
    elif code == HANG_EXIT or "Timeout (" in stderr:
        kind = "hang"
    elif "Fatal Python error" in stderr:
        kind = "fatal error"
    elif code != 0:
        kind = f"exit {code}"
    if kind is None:
        return stdout, None
    return None, (f"{kind}\nreplay: {replay_command(arguments, stdout)}\n"
                  f"--- log tail ---\n{tail(stdout, 15)}\n--- stderr tail ---\n{tail(stderr, 40)}")


class HostileCallsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        base = os.environ.get("TARVO_HOSTILE_SEED")
        cls.base_seed = int(base) if base else random.SystemRandom().randrange(1 << 31)
        shares = sum(share for _, _, share in CHILDREN) + MEMORY_SHARE
        cls.slice = BUDGET_SECONDS / shares
        sys.stderr.write(f"hostile calls: base seed {cls.base_seed}, {BUDGET_SECONDS} s\n")

    def extra(self):
        return ["--all"] if RUN_KNOWN_FAULTS else []

    def test_random_steps_end_cleanly(self):
        reports = []
        for index, (label, arguments, share) in enumerate(CHILDREN):
            seed = self.base_seed + index
            seconds = self.slice * share
            child = ["--seed", str(seed), "--seconds", f"{seconds:.2f}"] + arguments + self.extra()
            stdout, report = run_child(child, seconds)
            if report is not None:
                reports.append(f"[{label}, seed {seed}] {report}")
            else:
                self.assertIn("DONE", stdout)
        self.assertEqual(reports, [], "\n\n".join(reports))

    def test_owned_registry_cycles_do_not_grow_memory(self):
        if "memory_cycles" in skipped_steps(RUN_KNOWN_FAULTS):
            self.skipTest("known fault: memory_cycles")
        seed = self.base_seed + len(CHILDREN)
        environment, slack = None, MEMORY_SLACK_KIB
        if SANITIZED:
            environment = dict(os.environ)
            environment["ASAN_OPTIONS"] = ":".join(filter(None, [environment.get("ASAN_OPTIONS"), NO_QUARANTINE]))
            slack *= 2
        stdout, report = run_child(["--seed", str(seed), "--memory"], self.slice * MEMORY_SHARE, environment)
        self.assertIsNone(report, report)
        [line] = [line for line in stdout.splitlines() if line.startswith("MEMORY ")]
        growth = int(line.split()[1].split("=")[1])
        self.assertLess(growth, slack, f"seed {seed}: {line}")


if __name__ == "__main__":
    if "--seed" in sys.argv[1:]:
        child_main(parse_arguments(sys.argv[1:]))
    else:
        unittest.main()
