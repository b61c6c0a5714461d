"""Threads whose Python functors wait for one another never deadlock, and exit waits for none of them.

Calls into the core are serialised by the interpreter lock alone, which Python
code run from inside a resolution hands over as any Python code does. Each case
runs in a child interpreter: a deadlock there is a child that does not finish
in time, reported with the tracebacks faulthandler dumps, instead of a hung test.
"""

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

PRELUDE = """
import faulthandler, sys, threading, time
faulthandler.dump_traceback_later({seconds}, exit=True)
from tarvo import GenericResolver, ParseResult, ResolvedValue, ResolverStatus, TarvoFunctorInfo
from tarvo.core import Registry

SHOUT = TarvoFunctorInfo(uid="tests.api.Shout", name="shout")
PATH = "/pytest/api/shout/abc"

class Functor:
    '''Runs `work` inside each parse, then answers with the input in capitals.'''
    def __init__(self, work):
        self.work = work
    def parse(self, inputs, outputs, context):
        self.work()
        return ParseResult(success=True, outputs={{o.name: ResolvedValue(str(inputs[0]).upper()) for o in outputs}})

def register(config_id, work):
    Registry.instance(config_id).register_functor(SHOUT, Functor(work))
    return GenericResolver(config_id=config_id)

def join_all(threads):
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
"""

CASES = {
    # Each registry's functor resolves through the other registry, on threads
    # that resolve on both at once: with a lock per registry held across the
    # functor, each thread waits for the lock the other holds.
    "functors resolve through each other's registries": """
        resolvers = {}
        def through(other):
            def work():
                time.sleep(0.001)
                assert resolvers[other].context_from_path("/pytest/api/shout/xyz").status is not None
            return work
        # The functor of the other registry answers without resolving again.
        resolvers["a"] = register("threads.a", through("b_plain"))
        resolvers["b"] = register("threads.b", through("a_plain"))
        resolvers["a_plain"] = register("threads.a_plain", lambda: None)
        resolvers["b_plain"] = register("threads.b_plain", lambda: None)
        def resolve(name):
            for _ in range(200):
                assert resolvers[name].context_from_path(PATH).status == ResolverStatus.SUCCESS
        join_all([threading.Thread(target=resolve, args=(name,)) for name in "abab"])
        print("done")
    """,
    # A cross-resolving pair where each functor reaches the other registry,
    # whose functor reaches back: two levels of nesting across two registries.
    "functors resolve back and forth between two registries": """
        depth = threading.local()
        resolvers = {}
        def bounce(other):
            def work():
                level = getattr(depth, "level", 0)
                if level < 2:
                    depth.level = level + 1
                    try:
                        resolvers[other].context_from_path(PATH)
                    finally:
                        depth.level = level
            return work
        resolvers["a"] = register("threads.bounce_a", bounce("b"))
        resolvers["b"] = register("threads.bounce_b", bounce("a"))
        def resolve(name):
            for _ in range(100):
                assert resolvers[name].context_from_path(PATH).status == ResolverStatus.SUCCESS
        join_all([threading.Thread(target=resolve, args=(name,)) for name in "abba"])
        print("done")
    """,
    # A functor starts a thread that uses the functor's own registry, and
    # waits for it before it answers.
    "a functor waits for a thread that uses its registry": """
        resolver = None
        answers = []
        def work():
            def inner():
                answers.append(GenericResolver(config_id="threads.own").schema_from_path(PATH))
                Registry.instance("threads.own").get_all_functor_uids()
            thread = threading.Thread(target=inner)
            thread.start()
            thread.join()
        resolver = register("threads.own", work)
        for _ in range(20):
            assert resolver.context_from_path(PATH).status == ResolverStatus.SUCCESS
        assert answers == ["api.shout"] * 20, answers
        print("done")
    """,
    # One resolver shared by threads whose functor sleeps (handing the
    # interpreter lock over) while other threads resolve, clear and register.
    "one resolver shared by threads that change its registry": """
        resolver = register("threads.shared", lambda: time.sleep(0.0005))
        registry = Registry.instance("threads.shared")
        def resolve():
            for _ in range(150):
                result = resolver.context_from_path(PATH)
                assert result.status in (ResolverStatus.SUCCESS, ResolverStatus.FAILED), result.status
        def change():
            for _ in range(150):
                registry.clear_cache()
                registry.register_functor(SHOUT, Functor(lambda: time.sleep(0.0005)))
                time.sleep(0.0002)
        join_all([threading.Thread(target=resolve) for _ in range(3)] + [threading.Thread(target=change)])
        assert resolver.context_from_path(PATH).context["loud"] == "ABC"
        print("done")
    """,
    # A daemon thread blocked for ever inside a Python functor, another inside
    # the core, and one whose functor waits with the interpreter lock handed
    # over, so that the runtime ends it from inside the functor, when the main
    # thread ends: the process exits.
    "exit with a daemon thread blocked inside a functor": """
        blocked = threading.Event()
        resolver = register("threads.exit", lambda: (blocked.set(), threading.Event().wait()))
        busy = register("threads.exit_busy", lambda: None)
        napping = register("threads.exit_napping", lambda: time.sleep(0.001))
        def spin(resolver):
            while True:
                resolver.context_from_path(PATH)
        threading.Thread(target=lambda: resolver.context_from_path(PATH), daemon=True).start()
        threading.Thread(target=spin, args=(busy,), daemon=True).start()
        threading.Thread(target=spin, args=(napping,), daemon=True).start()
        assert blocked.wait(10)
        time.sleep(0.1)
        print("done")
    """,
    # The same through calls the binding library dispatches (the evaluator),
    # not only the resolver's own way in: wherever the runtime ends a thread
    # inside a functor, the thread stays there and the process exits.
    "exit with daemon threads evaluating through a functor": """
        from tarvo import FunctorContext, TarvoConfig
        from tarvo.core import ExpressionEvaluator, ExpressionParser
        registry = Registry.instance("threads.exit_evaluating")
        registry.register_functor(SHOUT, Functor(lambda: sum(range(20000))))
        graph = ExpressionParser(registry).parse_expressions(["$shout({name}) -> loud"])
        evaluator = ExpressionEvaluator(registry)
        calls = []
        def spin():
            while True:
                calls.append(evaluator.evaluate_graph(graph, FunctorContext(context={"name": "a"}), TarvoConfig()))
        for _ in range(3):
            threading.Thread(target=spin, daemon=True).start()
        while len(calls) < 5:
            time.sleep(0.001)
        assert all(call.success for call in calls[:5])
        print("done")
    """,
}


def run_child(body):
    script = PRELUDE.format(seconds=CHILD_SECONDS - 10) + textwrap.dedent(body)
    environment = dict(os.environ, TARVO_SCHEMA_PATH=SCHEMAS)
    return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=environment,
                          timeout=CHILD_SECONDS)


class ThreadsTest(unittest.TestCase):
    def test_no_case_deadlocks_crashes_or_hangs_at_exit(self):
        for name, body in CASES.items():
            with self.subTest(name):
                finished = run_child(body)
                self.assertEqual((finished.returncode, finished.stdout.strip()), (0, "done"), finished.stderr)
                # A sanitizer's report on a thread unwound at exit need not change the status.
                for mark in SANITIZER_MARKS:
                    self.assertNotIn(mark, finished.stderr)


if __name__ == "__main__":
    unittest.main()
