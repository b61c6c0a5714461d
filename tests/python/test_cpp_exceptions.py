"""A C++ exception that another extension throws through the interpreter fails the one call, not the process.

The extension tests/python/extensions/throwing_callable.cpp throws C++
exceptions out of its calls, as a careless extension or code reached through
ctypes may. Such an exception unwinds through the interpreter into the module's
call, where it must not be taken for the unwind that ends a thread at exit
(which parks the thread for good, with the interpreter lock held). Each case
runs in a child interpreter beside a heartbeat thread that can only beat while
the lock is free: a call kept for good is a child that does not finish,
reported with the tracebacks faulthandler dumps, instead of a hung test.
"""

import json
import os
import subprocess
import sys
import textwrap
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCHEMAS = os.path.join(ROOT, "tests", "data", "python_bindings", "functors")
# Far above what any case needs; a child still running then is stuck.
CHILD_SECONDS = 60
SANITIZER_MARKS = ["AddressSanitizer", "runtime error:", "LeakSanitizer"]
# More throws on one thread than the interpreter's C recursion limit (10000):
# an exception that skipped the interpreter's bookkeeping each time would make
# every later call on the thread raise RecursionError.
MANY_THROWS = 12000

RUNTIME_ERROR = "SystemError: C++ exception std::runtime_error thrown through the Python interpreter: "
UNLISTED = "SystemError: C++ exception throwing_callable::Unlisted thrown through the Python interpreter"

PRELUDE = """
import faulthandler, json, sys, threading, time, types
faulthandler.dump_traceback_later({seconds}, exit=True)
from throwing_callable import Thrower, fail
from tarvo import (FormatResult, FunctorContext, FunctorOutput, GenericResolver, ParseResult, ResolvedValue,
                   TarvoConfig, TarvoFunctorInfo)
from tarvo.core import ExpressionEvaluator, ExpressionParser, Registry
from tarvo.interfaces import IFunctor, ISegmenter

SHOUT = TarvoFunctorInfo(uid="tests.api.Shout", name="shout")

class Shout:
    def parse(self, inputs, outputs, context):
        return ParseResult(success=True, outputs={{o.name: ResolvedValue(str(inputs[0]).upper()) for o in outputs}})
    def format(self, inputs, context):
        return FormatResult(success=True, output=str(inputs[0]).upper())

beats = 0
def heartbeat():
    global beats
    while True:
        beats += 1
        time.sleep(0.001)
threading.Thread(target=heartbeat, daemon=True).start()

def registered(parse, format=None, config_id=None):
    registry = Registry.instance(config_id) if config_id else Registry()
    registry.register_functor(SHOUT, types.SimpleNamespace(parse=parse, format=format or parse))
    return registry

def evaluate(registry, expression):
    graph = ExpressionParser(registry).parse_expressions([expression])
    result = ExpressionEvaluator(registry).evaluate_graph(graph, FunctorContext(context={{"name": "abc"}}),
                                                          TarvoConfig())
    return [result.success, result.message, {{name: value.value for name, value in result.outputs.items()}}]

def raised(call):
    try:
        call()
    except BaseException as error:
        return f"{{type(error).__name__}}: {{error}}"
    return "nothing raised"

def report(observed):
    '''Prints what the case saw, once the heartbeat has beaten a few more times.'''
    seen = beats
    deadline = time.monotonic() + 20
    while beats < seen + 3 and time.monotonic() < deadline:
        time.sleep(0.001)
    print(json.dumps({{"observed": observed, "heartbeat": beats >= seen + 3}}))
"""

# Each case: the body run in the child, which reports a value, and what that
# value must be. Messages are compared by their start: a binding library may
# add a traceback.
CASES = {
    "the evaluator gets a failed result": ("""
        report([evaluate(registered(parse), expression)
                for parse in [fail, Thrower()]
                for expression in ["$shout({name}) -> loud", "$shout({name})"]])
    """, [
        [False, "Failed to evaluate read expression 0: Error executing read functor shout: " + RUNTIME_ERROR
         + "no luck in C++", {}],
        [False, "Failed to evaluate write expression 0: Error executing write functor shout: " + RUNTIME_ERROR
         + "no luck in C++", {}],
        [False, "Failed to evaluate read expression 0: Error executing read functor shout: " + UNLISTED, {}],
        [False, "Failed to evaluate write expression 0: Error executing write functor shout: " + UNLISTED, {}],
    ]),
    # Calls from Python through the bound methods: the registry's functor
    # object, and the trampolines of the interface subclasses.
    "a call from Python raises": ("""
        class Functor(IFunctor):
            parse = Thrower("no parse in C++")
            format = Thrower()

        class Segmenter(ISegmenter):
            pathPattern = Thrower("no pattern in C++")
            splitPath = Thrower("no split in C++")
            joinSegments = Thrower()
            matchesRoot = Thrower("no root in C++")

        functor = registered(fail).get_functor(SHOUT.uid)
        segmenter = Segmenter()
        report([
            raised(lambda: functor.parse(["a"], [FunctorOutput("loud")], FunctorContext())),
            raised(lambda: functor.format(["a"], FunctorContext())),
            raised(lambda: IFunctor.parse(Functor(), ["a"], [], FunctorContext())),
            raised(lambda: IFunctor.format(Functor(), ["a"], FunctorContext())),
            raised(segmenter.path_pattern),
            raised(lambda: segmenter.split_path("/a", "/a/b")),
            raised(lambda: segmenter.join_segments("/a", ["b"])),
            raised(lambda: segmenter.matches_root("/a", "/a/b")),
        ])
    """, [
        RUNTIME_ERROR + "no luck in C++",
        RUNTIME_ERROR + "no luck in C++",
        RUNTIME_ERROR + "no parse in C++",
        UNLISTED,
        RUNTIME_ERROR + "no pattern in C++",
        RUNTIME_ERROR + "no split in C++",
        UNLISTED,
        RUNTIME_ERROR + "no root in C++",
    ]),
    # The resolver calls the functor with the lock let go, and takes it back
    # for the call: the failed expression only leaves its output out.
    "a resolution goes on without the output": ("""
        registered(fail, config_id="exceptions.resolve")
        result = GenericResolver(config_id="exceptions.resolve").context_from_path("/pytest/api/shout/abc")
        report(result.context.to_dict())
    """, {"name": "abc"}),
    # An extension that lets the lock go and throws before it takes it back
    # leaves the thread without it; the call takes it back, as the extension
    # would have, before it raises.
    "a throw with the lock let go": ("""
        registry = registered(Thrower("no lock in C++", unlocked=True), Thrower(unlocked=True))
        functor = registry.get_functor(SHOUT.uid)
        observed = [evaluate(registry, "$shout({name}) -> loud"),
                    raised(lambda: functor.format(["a"], FunctorContext()))]
        registered(Thrower("no lock in C++", unlocked=True), config_id="exceptions.unlocked")
        resolved = GenericResolver(config_id="exceptions.unlocked").context_from_path("/pytest/api/shout/abc")
        observed.append(resolved.context.to_dict())
        registry.register_functor(SHOUT, Shout())
        registry.clear_cache()
        observed.append(evaluate(registry, "$shout({name}) -> loud"))
        report(observed)
    """, [
        [False, "Failed to evaluate read expression 0: Error executing read functor shout: " + RUNTIME_ERROR
         + "no lock in C++", {}],
        UNLISTED,
        {"name": "abc"},
        [True, "Graph evaluation completed", {"loud": "ABC"}],
    ]),
    # Every throw skips the interpreter's leaving of the calls it was in; after
    # more of them than its recursion limit, the thread still calls as before.
    "many throws on one thread": (f"""
        registry = registered(fail)
        functor = registry.get_functor(SHOUT.uid)
        kinds = {{}}
        for _ in range({MANY_THROWS}):
            kind = raised(lambda: functor.format(["a"], FunctorContext())).split(":")[0]
            kinds[kind] = kinds.get(kind, 0) + 1
        registry.register_functor(SHOUT, Shout())
        registry.clear_cache()
        def down(depth):
            return depth if depth == 0 else down(depth - 1)
        report([kinds, evaluate(registry, "$shout({{name}}) -> loud"),
                down(sys.getrecursionlimit() - 100)])
    """, [{"SystemError": MANY_THROWS}, [True, "Graph evaluation completed", {"loud": "ABC"}], 0]),
}


# Functors whose Python code calls an extension that throws, so that the
# exception skips Python frames on its way to the core: each row names one.
SKIPPING = """
import contextvars, functools, traceback, weakref

class Handled(Exception):
    pass

# What the skipped functions of each thread leave for the check, per thread
# since two threads throw at once: weak references to what an `except` block
# was handling ("released"), the functions' frames, kept as a debugger or a log
# might ("kept"), and generators that were running in them ("generators").
per_thread = threading.local()

def left(kind):
    return per_thread.__dict__.setdefault(kind, [])

def through_one_frame(*_):
    left("kept").append(sys._getframe())
    fail()

def through_new_stack_chunks(*_, depth=700):
    if depth == 0:
        left("kept").append(sys._getframe())
        fail()
    through_new_stack_chunks(depth=depth - 1)

def inside_except_block(*_):
    try:
        raise Handled()
    except Handled:
        left("released").append(weakref.ref(sys.exception()))
        left("kept").append(sys._getframe())
        fail()

def inside_generator(*_):
    def frames():
        try:
            raise Handled()
        except Handled:
            yield fail()
    left("kept").append(sys._getframe())
    left("generators").append(frames())
    return next(left("generators")[-1])

def traced():
    pass

def tracer(frame, event, argument):
    if frame.f_code is traced.__code__:
        sys.settrace(None)  # the rest of the round runs untraced, as fast as the other rows
        fail()
    return tracer

def inside_trace_function(*_):
    left("kept").append(sys._getframe())
    sys.settrace(tracer)
    traced()

variable = contextvars.ContextVar("variable", default="as the caller left it")

def set_and_fail():
    variable.set("set inside Context.run")
    fail()

def inside_context_run(*_):
    left("kept").append(sys._getframe())
    contextvars.copy_context().run(set_and_fail)

def plain_error(*_):
    raise ValueError("plain")

def events_traced():
    # What a trace function sees of a call: nothing while the thread counts
    # itself inside one.
    events = []
    def record(frame, event, argument):
        events.append(event)
    sys.settrace(record)
    traced()
    sys.settrace(None)
    return events

def prepared(parse):
    # Without a Python frame of its own, whose return would put the state
    # back: the evaluation runs straight from the frame that calls this.
    registry = registered(parse)
    graph = ExpressionParser(registry).parse_expressions(["$shout({name}) -> loud"])
    return functools.partial(ExpressionEvaluator(registry).evaluate_graph, graph,
                             FunctorContext(context={"name": "abc"}), TarvoConfig())

def walk():
    # The stack as a function called from C sees it.
    return [frame.name for frame in next(map(lambda _: traceback.extract_stack(), [0]))]

def down(depth):
    return depth if depth == 0 else down(depth - 1)

class Outer(Exception):
    pass

def check(throwing, raising):
    # What the frame that called the core sees after the throw, and while it
    # handles an exception of its own.
    before = walk()
    failed = throwing()
    seen = {
        "failed": failed.message.splitlines()[0],
        "caller": sys._getframe().f_code.co_name,
        "walk unchanged": walk() == before,
        "handling": repr(sys.exc_info()),
        # The first line: the traceback that follows names the thread's frames.
        "second": raising().message.splitlines()[0],
        "recursion": down(900),
        "traced": events_traced(),
        "context variable": variable.get(),
    }
    try:
        raise Outer()
    except Outer as outer:
        references = sys.getrefcount(outer)
        throwing()
        seen["outer still handled"] = sys.exception() is outer
        seen["outer references added"] = sys.getrefcount(outer) - references
    seen["handling after"] = repr(sys.exc_info())
    seen["released"] = all(reference() is None for reference in left("released"))
    # The stack they lay on holds other frames by now.
    seen["kept frames readable"] = all(
        frame.f_code is ROW.__code__ and frame.f_back is None and "_" in frame.f_locals
        and len(traceback.format_stack(frame)) == 1 for frame in left("kept"))
    seen["kept generators stay running"] = all(
        generator.gi_running and generator.gi_frame.f_back is None
        and raised(lambda: next(generator)) == "ValueError: generator already executing"
        for generator in left("generators"))
    per_thread.__dict__.clear()
    return json.dumps(seen, sort_keys=True)

def rounds(count, outcomes):
    throwing, raising = prepared(ROW), prepared(plain_error)
    for _ in range(count):
        outcomes.add(check(throwing, raising))

outcomes = set()
rounds(ROUNDS, outcomes)
threads = [threading.Thread(target=rounds, args=(ROUNDS, outcomes)) for _ in range(2)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
report([json.loads(outcome) for outcome in outcomes])
"""

# Rows: the functor, and how many references to the exception its caller is
# handling the skipped frames keep: an `except` block keeps the one it set
# aside to put back when it ends; the generator, which stays unreleased, keeps
# the exception it was handling, whose context the caller's is.
SKIPPING_ROWS = {
    "through one Python frame": ("through_one_frame", 0),
    "through recursion that needs new data-stack chunks": ("through_new_stack_chunks", 0),
    "inside an except block": ("inside_except_block", 1),
    "inside a generator's frame": ("inside_generator", 1),
    "inside a trace function": ("inside_trace_function", 0),
    "inside Context.run": ("inside_context_run", 0),
}
SKIPPING_ROUNDS = 300


def after_skipping(references_kept):
    """What every round of a row sees in the frame that called the core: one outcome, the same each time."""
    return [{
        "failed": "Failed to evaluate read expression 0: Error executing read functor shout: " + RUNTIME_ERROR
                  + "no luck in C++",
        "caller": "check",
        "walk unchanged": True,
        "handling": "(None, None, None)",
        "second": "Failed to evaluate read expression 0: Error executing read functor shout: ValueError: plain",
        "recursion": 0,
        "traced": ["call"],
        "context variable": "as the caller left it",
        "outer still handled": True,
        "outer references added": references_kept,
        "handling after": "(None, None, None)",
        "released": True,
        "kept frames readable": True,
        "kept generators stay running": True,
    }]

def run_child(body):
    script = PRELUDE.format(seconds=CHILD_SECONDS - 10) + textwrap.dedent(body)
    environment = dict(os.environ, TARVO_SCHEMA_PATH=SCHEMAS)
    return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=environment,
                          timeout=CHILD_SECONDS)


def starts_alike(observed, expected):
    """`observed` with every text that starts with the one `expected` holds in its place cut to that."""
    if isinstance(expected, str) and isinstance(observed, str):
        return expected if observed.startswith(expected) else observed
    if isinstance(expected, list) and isinstance(observed, list) and len(expected) == len(observed):
        return [starts_alike(o, e) for o, e in zip(observed, expected)]
    return observed


class CppExceptionTest(unittest.TestCase):
    def assertReports(self, body, expected):
        finished = run_child(body)
        self.assertEqual(finished.returncode, 0, finished.stderr)
        lines = finished.stdout.strip().splitlines()
        self.assertTrue(lines, finished.stderr)
        reported = json.loads(lines[-1])
        self.assertTrue(reported["heartbeat"], "the heartbeat thread stopped")
        self.assertEqual(starts_alike(reported["observed"], expected), expected)
        for mark in SANITIZER_MARKS:
            self.assertNotIn(mark, finished.stderr)

    def test_each_case_fails_one_call_and_other_threads_run_on(self):
        for name, (body, expected) in CASES.items():
            with self.subTest(name):
                self.assertReports(body, expected)

    def test_the_caller_goes_on_from_the_state_it_called_with(self):
        # The exception skips Python frames between the core and the throw;
        # the thread's current frame, data stack and exception being handled
        # are put back before the core sees the failure, on the main thread
        # and on two threads at once.
        for name, (functor, references_kept) in SKIPPING_ROWS.items():
            with self.subTest(name):
                self.assertReports(f"ROUNDS = {SKIPPING_ROUNDS}\n" + SKIPPING.replace("ROW", functor),
                                   after_skipping(references_kept))

if __name__ == "__main__":
    unittest.main()
