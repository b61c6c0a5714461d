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
import resource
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
FAILED_READ = "Failed to evaluate read expression 0: Error executing read functor shout: "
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
    return registered_functor(types.SimpleNamespace(parse=parse, format=format or parse), config_id)

def registered_functor(functor, config_id=None):
    registry = Registry.instance(config_id) if config_id else Registry()
    registry.register_functor(SHOUT, functor)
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
        [False, FAILED_READ + RUNTIME_ERROR
         + "no luck in C++", {}],
        [False, "Failed to evaluate write expression 0: Error executing write functor shout: " + RUNTIME_ERROR
         + "no luck in C++", {}],
        [False, FAILED_READ + UNLISTED, {}],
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
        [False, FAILED_READ + RUNTIME_ERROR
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
    # Ordinary failures whose Python code is the first a thread runs: it makes
    # the thread's data stack, which stays. The thread is started with a C
    # callable as its target, which reaches the core through C alone, as a
    # thread an embedding application hands to the core does.
    "ordinary failures on a thread that has run no Python code": ("""
        import _thread, functools

        class ParseProperty:
            @property
            def parse(self):
                raise AttributeError("no parse here")

        class ParseByGetattr:
            def __getattr__(self, name):
                raise AttributeError(name + " is nowhere")

        class WrongSplit(ISegmenter):
            def splitPath(self, root_path, path):
                return 42

        def evaluating(functor):
            # A call of one argument, the configuration, to be mapped.
            registry = registered_functor(functor)
            graph = ExpressionParser(registry).parse_expressions(["$shout({name}) -> loud"])
            return (functools.partial(ExpressionEvaluator(registry).evaluate_graph, graph,
                                      FunctorContext(context={"name": "abc"})), TarvoConfig())

        def described(outcome):
            if isinstance(outcome, BaseException):
                return f"{type(outcome).__name__}: {outcome}"
            return outcome.message.splitlines()[0]

        def on_this_thread(function, argument):
            try:
                return described(function(argument))
            except Exception as error:
                return described(error)

        def on_a_new_thread(function, argument):
            outcomes = []
            sys.unraisablehook = lambda unraisable: outcomes.append(unraisable.exc_value)
            _thread.start_new_thread(outcomes.extend, (map(function, [argument]),))
            while not outcomes:
                time.sleep(0.001)
            return described(outcomes[0])

        calls = [evaluating(ParseProperty()), evaluating(ParseByGetattr()),
                 evaluating(types.SimpleNamespace(parse=lambda *_: 42)),
                 (functools.partial(WrongSplit().split_path, "/a"), "/a/b")]
        report([[on_this_thread(*call), on_a_new_thread(*call)] for call in calls])
    """, [[FAILED_READ + "AttributeError: no parse here"] * 2,
          [FAILED_READ + "AttributeError: parse is nowhere"] * 2,
          [FAILED_READ + "Unable to cast Python instance of type <class 'int'>"] * 2,
          ["RuntimeError: Unable to cast Python instance of type <class 'int'>"] * 2]),
    # sys.setrecursionlimit, called by the call's own Python code or by
    # another thread while the call waits, rewrites every thread's count of
    # calls left. Whether the call then fails as usual or a C++ exception
    # skips its frames, the limit stays as set, and the caller's depth is
    # what it was: it recurses to near the new limit and can set the old one
    # back.
    "a recursion limit raised during the call": ("""
        def raising_the_limit():
            sys.setrecursionlimit(5000)

        def raised_by_another_thread():
            thread = threading.Thread(target=raising_the_limit)
            thread.start()
            thread.join()

        class LookupRaising:
            def __init__(self, raise_limit):
                self.raise_limit = raise_limit

            @property
            def parse(self):
                self.raise_limit()
                raise AttributeError("no parse here")

        def throwing_after(raise_limit):
            def parse(*_):
                raise_limit()
                fail()
            return types.SimpleNamespace(parse=parse, format=parse)

        def down(depth):
            return depth if depth == 0 else down(depth - 1)

        def after(functor):
            sys.setrecursionlimit(1000)
            failed = evaluate(registered_functor(functor), "$shout({name}) -> loud")[1].splitlines()[0]
            return [failed, sys.getrecursionlimit(), raised(lambda: down(4900)),
                    raised(lambda: sys.setrecursionlimit(1000))]

        report([after(functor) for functor in [LookupRaising(raising_the_limit), throwing_after(raising_the_limit),
                                               LookupRaising(raised_by_another_thread),
                                               throwing_after(raised_by_another_thread)]])
    """, [[FAILED_READ + failure, 5000, "nothing raised", "nothing raised"]
          for failure in ["AttributeError: no parse here", RUNTIME_ERROR + "no luck in C++"] * 2]),
}


# Calls into the core whose Python code reaches an extension that throws, so
# that the exception skips Python frames (or a generator's own) on its way to
# the core. Each row is an expression that makes the call; the script runs it
# from the frame of `check`, or from a generator or a task that `check` runs.
SKIPPING = """
import asyncio, contextvars, functools, traceback, weakref

class Handled(Exception):
    pass

# What the skipped functions of each thread leave for the check, per thread
# since two threads throw at once: weak references to what an `except` block
# was handling ("released"), the functions' frames with their code and
# variables, kept as a debugger or a log might ("kept"), and generators that
# were running in them ("generators").
per_thread = threading.local()

def left(kind):
    return per_thread.__dict__.setdefault(kind, [])

def keep():
    frame = sys._getframe(1)
    left("kept").append((frame, frame.f_code, dict(frame.f_locals)))

def through_one_frame(*_):
    keep()
    fail()

def through_new_stack_chunks(*_, depth=700):
    if depth == 0:
        keep()
        fail()
    through_new_stack_chunks(depth=depth - 1)

def inside_except_block(*_):
    try:
        raise Handled()
    except Handled:
        left("released").append(weakref.ref(sys.exception()))
        keep()
        fail()

def inside_generator(*_):
    def frames():
        try:
            raise Handled()
        except Handled:
            yield fail()
    keep()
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
    keep()
    sys.settrace(tracer)
    traced()

variable = contextvars.ContextVar("variable", default="as the caller left it")

def set_and_fail():
    variable.set("set inside Context.run")
    fail()

def inside_context_run(*_):
    keep()
    contextvars.copy_context().run(set_and_fail)

# A generator whose running callee was called from C: the key's frame names
# the call into the key, not the generator, as its caller.
def sorting():
    yield sorted([2, 1], key=lambda item: fail())

def sorting_driven_by_next(*_):
    keep()
    left("generators").append(sorting())
    return next(left("generators")[-1])

def sorting_driven_by_for_loop(*_):
    keep()
    left("generators").append(sorting())
    for item in left("generators")[-1]:
        return item

# A generator's throw() hands the exception on to what it delegates to with
# its own frame linked as running and no entry of its own on the thread's
# chain of handled exceptions, as a cancelled asyncio task's coroutines do.
# What throws at the end: a function a generator's except block calls, or the
# throw() of an iterator, in C or in Python, that a generator between delegates
# to.
def handed_to():
    try:
        yield
    except Handled:
        through_one_frame()

class ThrowingInC:
    def __iter__(self):
        return self

    def __next__(self):
        return None

    throw = Thrower("no luck in C++")

class ThrowingInPython(ThrowingInC):
    def throw(self, *_):
        keep()
        fail()

def handing_on(inner):
    yield from inner

def throw_handed_on_to(inner):
    def throwing(*_):
        generator = handing_on(inner())
        next(generator)
        left("generators").extend([generator, generator.gi_yieldfrom])
        keep()
        generator.throw(Handled)
    return throwing

# Matching a keyword to a parameter runs Python code of a str subclass after
# the callee's frame is pushed and before it is linked to its caller.
class Keyword(str):
    __hash__ = str.__hash__

    def __eq__(self, other):
        fail()

def keyword_target(*, name):
    pass

def through_keyword_matching(*_):
    keep()
    # The callee of a generator lies where the callee below is pushed next,
    # naming that generator, released by then, as its caller.
    sum(down(0) for _ in "a")
    keyword_target(**{Keyword("name"): 1})

# The Python code of the method lookup and of the result's conversion.
class ParseProperty:
    @property
    def parse(self):
        keep()
        fail()

class ParseByGetattr:
    def __getattr__(self, name):
        keep()
        fail()

class PropertyFunctor(IFunctor):
    @property
    def parse(self):
        keep()
        fail()

class Segments(list):
    # The binding library reads a list through one of these, by its version.
    def __len__(self):
        keep()
        fail()

    def __iter__(self):
        keep()
        fail()

    def __getitem__(self, index):
        keep()
        fail()

class Splitting(ISegmenter):
    def splitPath(self, root_path, path):
        return Segments(["a"])

def plain_error(*_):
    raise ValueError("plain")

def plain(parse):
    return types.SimpleNamespace(parse=parse, format=parse)

def evaluating(functor):
    # Without a Python frame of its own, whose return would put the state
    # back: the evaluation runs straight from the frame that calls this.
    registry = Registry()
    registry.register_functor(SHOUT, functor)
    graph = ExpressionParser(registry).parse_expressions(["$shout({name}) -> loud"])
    return functools.partial(ExpressionEvaluator(registry).evaluate_graph, graph,
                             FunctorContext(context={"name": "abc"}), TarvoConfig())

def calling(throwing):
    # The frame that calls the core is a generator's: it yields what the call
    # gave and what it saw after it, and resumes for the next call.
    while True:
        frame = sys._getframe()
        try:
            outcome = throwing()
        except SystemError as error:
            outcome = error
        yield outcome, {"same frame": sys._getframe() is frame, "handling": repr(sys.exc_info()),
                        "recursion": down(900)}

def delegating(throwing):
    yield from calling(throwing)

async def awaiting(throwing):
    frame = sys._getframe()
    try:
        outcome = throwing()
    except SystemError as error:
        outcome = error
    await asyncio.sleep(0)  # the task yields to the loop and resumes
    return outcome, {"same frame": sys._getframe() is frame, "handling": repr(sys.exc_info()),
                     "recursion": down(900)}

def in_generator(throwing):
    return functools.partial(next, calling(throwing))

def in_yield_from(throwing):
    return functools.partial(next, delegating(throwing))

def in_task(throwing):
    loop = asyncio.new_event_loop()
    return lambda: loop.run_until_complete(awaiting(throwing))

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

def walk():
    # The stack as a function called from C sees it.
    return [frame.name for frame in next(map(lambda _: traceback.extract_stack(), [0]))]

def down(depth):
    return depth if depth == 0 else down(depth - 1)

def described(outcome):
    # What a call gave: the first line of a failed result's message (a
    # traceback follows), or the exception it raised; with what a generator
    # or task that made the call saw after it.
    if isinstance(outcome, tuple):
        return described(outcome[0])[0], outcome[1]
    if isinstance(outcome, BaseException):
        return f"{type(outcome).__name__}: {outcome}", None
    return outcome.message.splitlines()[0], None

class Outer(Exception):
    pass

def check(throwing, raising):
    # What the frame that called the core sees after the throw, and while it
    # handles an exception of its own.
    before = walk()
    try:
        outcome = throwing()
    except SystemError as error:
        outcome = error
    seen = {
        "caller": sys._getframe().f_code.co_name,
        "walk unchanged": walk() == before,
        "handling": repr(sys.exc_info()),
        # The first line: the traceback that follows names the thread's frames.
        "second": raising().message.splitlines()[0],
        "recursion": down(900),
        "traced": events_traced(),
        "context variable": variable.get(),
    }
    seen["failed"], seen["inside"] = described(outcome)
    del outcome
    try:
        raise Outer()
    except Outer as outer:
        references = sys.getrefcount(outer)
        try:
            throwing()
        except SystemError:
            pass
        seen["outer still handled"] = sys.exception() is outer
        seen["outer references added"] = sys.getrefcount(outer) - references
    seen["handling after"] = repr(sys.exc_info())
    seen["released"] = all(reference() is None for reference in left("released"))
    # The stack they lay on holds other frames by now.
    seen["kept frames readable"] = all(
        frame.f_code is code and frame.f_back is None and dict(frame.f_locals) == variables
        and len(traceback.format_stack(frame)) == 1 for frame, code, variables in left("kept"))
    seen["kept generators stay running"] = all(
        generator.gi_running and generator.gi_frame.f_back is None
        and raised(lambda: next(generator)) == "ValueError: generator already executing"
        for generator in left("generators"))
    per_thread.__dict__.clear()
    return json.dumps(seen, sort_keys=True)

def rounds(count, outcomes):
    throwing, raising = ROW, evaluating(plain(plain_error))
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

EVALUATED = FAILED_READ + RUNTIME_ERROR
# What a generator or a task that called the core sees after the call.
INSIDE = {"same frame": True, "handling": "(None, None, None)", "recursion": 0}

# Rows: the call, the failure it gives, what a generator or task that made it
# saw (None: `check` made it), and how many references to the exception its
# caller is handling the skipped frames keep: an `except` block keeps the one
# it set aside to put back when it ends; the generator, which stays
# unreleased, keeps the exception it was handling, whose context the caller's
# is.
SKIPPING_ROWS = {
    "through one Python frame": ("evaluating(plain(through_one_frame))", EVALUATED, None, 0),
    "through recursion that needs new data-stack chunks":
        ("evaluating(plain(through_new_stack_chunks))", EVALUATED, None, 0),
    "inside an except block": ("evaluating(plain(inside_except_block))", EVALUATED, None, 1),
    "inside a generator's frame": ("evaluating(plain(inside_generator))", EVALUATED, None, 1),
    "inside a trace function": ("evaluating(plain(inside_trace_function))", EVALUATED, None, 0),
    "inside Context.run": ("evaluating(plain(inside_context_run))", EVALUATED, None, 0),
    "a generator's throw() handed on to a generator":
        ("evaluating(plain(throw_handed_on_to(handed_to)))", EVALUATED, None, 0),
    "a generator's throw() handed on through a generator to an iterator's throw() in C":
        ("evaluating(plain(throw_handed_on_to(lambda: handing_on(ThrowingInC()))))", EVALUATED, None, 0),
    "a generator's throw() handed on through a generator to an iterator's throw() in Python":
        ("evaluating(plain(throw_handed_on_to(lambda: handing_on(ThrowingInPython()))))", EVALUATED, None, 0),
    # The frame that calls the core is a generator's or a coroutine's own,
    # with nothing skipped or with a Python frame between.
    "a C function called from a generator": ("in_generator(evaluating(plain(fail)))", EVALUATED, INSIDE, 0),
    "a Python frame called from a generator":
        ("in_generator(evaluating(plain(through_one_frame)))", EVALUATED, INSIDE, 0),
    "a C function called from a yield from chain":
        ("in_yield_from(evaluating(plain(fail)))", EVALUATED, INSIDE, 0),
    "a Python frame called from a yield from chain":
        ("in_yield_from(evaluating(plain(through_one_frame)))", EVALUATED, INSIDE, 0),
    "a C function called from an asyncio task": ("in_task(evaluating(plain(fail)))", EVALUATED, INSIDE, 0),
    "a Python frame called from an asyncio task":
        ("in_task(evaluating(plain(through_one_frame)))", EVALUATED, INSIDE, 0),
    "a keyword matched by Python code, called from a generator":
        ("in_generator(evaluating(plain(through_keyword_matching)))", EVALUATED, INSIDE, 0),
    "a generator sorting, driven by next()": ("evaluating(plain(sorting_driven_by_next))", EVALUATED, None, 0),
    "a generator sorting, driven by a for loop":
        ("evaluating(plain(sorting_driven_by_for_loop))", EVALUATED, None, 0),
    # Python code that the call runs besides the method itself.
    "parse found through a property": ("evaluating(ParseProperty())", EVALUATED, None, 0),
    "parse found through __getattr__": ("evaluating(ParseByGetattr())", EVALUATED, None, 0),
    "parse as a property of an IFunctor subclass":
        ("functools.partial(IFunctor.parse, PropertyFunctor(), ['a'], [], FunctorContext())", RUNTIME_ERROR,
         None, 0),
    "a segmenter's segments converted by Python code":
        ("functools.partial(Splitting().split_path, '/a', '/a/b')", RUNTIME_ERROR, None, 0),
}
SKIPPING_ROUNDS = 300


def after_skipping(failed, inside, references_kept):
    """What every round of a row sees in the frame that called the core: one outcome, the same each time."""
    return [{
        "failed": failed + "no luck in C++",
        "inside": inside,
        "caller": "check",
        "walk unchanged": True,
        "handling": "(None, None, None)",
        "second": FAILED_READ + "ValueError: plain",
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

# With no stack limit, the C library takes the main thread's stack to reach
# down to the end of the heap as it was when first asked. Frames of generators
# that the heap holds since, above that end, are no frames on the stack: a
# throw through a generator leaves them running as they were, the caller's own
# generator under one, and another thread's generator blocked inside one.
UNLIMITED_STACK = """
def through_generator(*_):
    def frames():
        yield fail()
    return next(frames())

registry = registered(through_generator)

def throw():
    return evaluate(registry, "$shout({name}) -> loud")[1].splitlines()[0]

throw()
# A frame of over 512 bytes, which the heap serves rather than the small-object allocator.
exec("def large_outer(inner):\\n    " + " = ".join(f"v{i}" for i in range(120)) + " = None\\n    yield from inner\\n")
# Frames of that size take up the room the heap had, so that the next ones lie above where it ended.
ballast = [large_outer(None) for _ in range(20000)]

def calling():
    for _ in range(3):
        yield throw()

blocked, release = threading.Event(), threading.Event()

def blocking():
    blocked.set()
    release.wait()
    yield "the other thread's generator finished"

finished = []
outer = large_outer(blocking())  # made on the main thread, whose heap is the one below the stack
thread = threading.Thread(target=lambda: finished.extend(outer))
thread.start()
blocked.wait()
observed = [list(large_outer(calling())), throw()]
release.set()
thread.join()
report(observed + finished)
"""


def no_stack_limit():
    resource.setrlimit(resource.RLIMIT_STACK, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))


def run_child(body, **options):
    script = PRELUDE.format(seconds=CHILD_SECONDS - 10) + textwrap.dedent(body)
    environment = dict(os.environ, TARVO_SCHEMA_PATH=SCHEMAS)
    return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=environment,
                          timeout=CHILD_SECONDS, **options)


def starts_alike(observed, expected):
    """`observed` with every text that starts with the one `expected` holds in its place cut to that."""
    if isinstance(expected, str) and isinstance(observed, str):
        return expected if observed.startswith(expected) else observed
    if isinstance(expected, list) and isinstance(observed, list) and len(expected) == len(observed):
        return [starts_alike(o, e) for o, e in zip(observed, expected)]
    return observed


class CppExceptionTest(unittest.TestCase):
    def assertReports(self, body, expected, **options):
        finished = run_child(body, **options)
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
        for name, (call, failed, inside, references_kept) in SKIPPING_ROWS.items():
            with self.subTest(name):
                self.assertReports(f"ROUNDS = {SKIPPING_ROUNDS}\n" + SKIPPING.replace("ROW", call),
                                   after_skipping(failed, inside, references_kept))

    def test_generators_on_the_heap_under_no_stack_limit_go_on(self):
        if resource.getrlimit(resource.RLIMIT_STACK)[1] != resource.RLIM_INFINITY and os.geteuid() != 0:
            self.skipTest("the stack limit cannot be lifted here")
        self.assertReports(UNLIMITED_STACK, [[EVALUATED + "no luck in C++"] * 3, EVALUATED + "no luck in C++",
                                             "the other thread's generator finished"], preexec_fn=no_stack_limit)

if __name__ == "__main__":
    unittest.main()
