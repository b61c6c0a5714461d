"""Threads that resolve while others register, clear and load on the same registry.

Calls into the core are serialised by the interpreter lock, which other threads
take over whenever a resolution runs a functor written in Python: the registry,
loader, parser and evaluator methods on those threads then run in the middle of
the resolution, and neither side may crash or wait for ever.
"""

import faulthandler
import os
import subprocess
import sys
import threading
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
os.environ["TARVO_SCHEMA_PATH"] = os.path.join(ROOT, "tests", "data", "python_bindings", "functors")

from tarvo import (FormatResult, FunctorContext, GenericResolver, ParseResult, ResolvedValue,  # noqa: E402
                   ResolverStatus, TarvoConfig, TarvoFunctorInfo)
from tarvo.core import ExpressionEvaluator, ExpressionParser, FileSchemaLoader, Registry  # noqa: E402

SHOUT = TarvoFunctorInfo(uid="tests.api.Shout", name="shout")
SHOUT_PATH = "/pytest/api/shout/abc"
# Enough rounds that unguarded registry calls crash this test nearly every run.
ROUNDS = 3000
# Far above what the rounds need; a thread still running then is stuck. A
# thread stuck while it holds the interpreter lock stops the main thread too,
# so a watchdog that needs no interpreter lock ends the process then.
JOIN_SECONDS = 120


class Shout:
    def __init__(self, tag=""):
        self.tag = tag

    def parse(self, inputs, outputs, context):
        return ParseResult(success=True, outputs={output.name: ResolvedValue(str(inputs[0]).upper())
                                                  for output in outputs})

    def format(self, inputs, context):
        return FormatResult(success=True, output=self.tag)


class Workers:
    """Runs each function on its own thread, ROUNDS times, and collects what went wrong."""

    def __init__(self):
        self.threads = []
        self.errors = []
        self.start = threading.Barrier(1)

    def add(self, function, *arguments):
        def run():
            self.start.wait()
            try:
                for round_index in range(ROUNDS):
                    function(round_index, *arguments)
            except BaseException as error:  # noqa: B902 - reported by the test
                self.errors.append(f"{function.__name__}{arguments}: {error!r}")

        self.threads.append(threading.Thread(target=run, daemon=True))

    def run(self, test):
        self.start = threading.Barrier(len(self.threads))
        for thread in self.threads:
            thread.start()
        for thread in self.threads:
            thread.join(JOIN_SECONDS)
        stuck = [thread.name for thread in self.threads if thread.is_alive()]
        test.assertEqual(stuck, [], "threads still running: a deadlock")
        test.assertEqual(self.errors, [])


class RacesTest(unittest.TestCase):
    def setUp(self):
        self.previous_interval = sys.getswitchinterval()
        # Frequent switches make the interleavings that matter likely.
        sys.setswitchinterval(1e-5)
        faulthandler.dump_traceback_later(JOIN_SECONDS + 30, exit=True)

    def tearDown(self):
        faulthandler.cancel_dump_traceback_later()
        sys.setswitchinterval(self.previous_interval)

    def test_resolving_while_registering_clearing_caches_and_loading(self):
        config_id = "races.cache"
        registry = Registry.instance(config_id)
        registry.register_functor(SHOUT, Shout())
        statuses = []
        registered = []

        def parse_path(round_index, resolver):
            # A new resolver discovers the schema files on its first call and
            # registers what they declare, with the interpreter lock released.
            if round_index % 2:
                resolver = GenericResolver(config_id=config_id)
            result = resolver.context_from_path(SHOUT_PATH)
            statuses.append(result.status)
            if result.status == ResolverStatus.SUCCESS and result.context["loud"] != "ABC":
                raise AssertionError(result.context.to_dict())

        def register(round_index, worker):
            uid = f"tests.races.{worker}.{round_index}"
            registry.register_functor(TarvoFunctorInfo(uid=uid), Shout(uid))
            registered.append(uid)

        def clear_cache(_):
            registry.clear_cache()

        def load(_):
            loader = FileSchemaLoader(registry)
            loader.preload()
            self.assertEqual([info.uid for info in loader.match(path=SHOUT_PATH)], ["api.shout"])
            loader.load_schema("api.shout")
            loader._available_schemas

        def evaluate(_):
            graph = ExpressionParser(registry).parse_expressions(["$shout({name}) -> loud"])
            result = ExpressionEvaluator(registry).evaluate_graph(graph, FunctorContext(context={"name": "x"}),
                                                                  TarvoConfig())
            if not result.success or result.outputs["loud"].value != "X":
                raise AssertionError(result.message)

        workers = Workers()
        for _ in range(3):
            workers.add(parse_path, GenericResolver(config_id=config_id))
        for worker in range(2):
            workers.add(register, worker)
        workers.add(clear_cache)
        workers.add(load)
        workers.add(evaluate)
        workers.run(self)

        self.assertEqual(set(statuses), {ResolverStatus.SUCCESS})
        self.assertEqual(len(registered), 2 * ROUNDS)
        known = set(registry.get_all_functor_uids())
        self.assertEqual([uid for uid in registered if uid not in known], [])
        for uid in registered:
            self.assertEqual(registry.get_functor(uid).format([], FunctorContext()).output, uid)

    def test_resolving_while_clearing_everything(self):
        config_id = "races.clear"
        registry = Registry.instance(config_id)
        registry.register_functor(SHOUT, Shout())
        taken = registry.get_functor(SHOUT.uid)
        results = []

        def parse_path(_, resolver):
            results.append(resolver.context_from_path(SHOUT_PATH))
            resolver.schema_from_path(SHOUT_PATH)

        def clear(round_index):
            registry.clear()
            registry.register_functor(SHOUT, Shout(str(round_index)))

        def register(round_index):
            registry.register_functor(TarvoFunctorInfo(uid=f"tests.races.clear.{round_index}"), Shout())
            registry.get_functor(f"tests.races.clear.{round_index}")

        def load(_):
            loader = FileSchemaLoader(registry)
            loader.preload()
            loader.match(path=SHOUT_PATH, context={"name": "abc"})

        workers = Workers()
        for _ in range(3):
            workers.add(parse_path, GenericResolver(config_id=config_id))
        workers.add(clear)
        workers.add(register)
        workers.add(load)
        workers.run(self)

        self.assertEqual(len(results), 3 * ROUNDS)
        for result in results:
            self.assertIsInstance(result.status, ResolverStatus)
        # A functor taken out before any clear keeps working.
        self.assertEqual(taken.parse(["abc"], [], FunctorContext()).success, True)

    def test_calling_a_functor_of_the_registry_while_resolving(self):
        """A functor taken from the registry is the instance its resolutions use, cache and all."""
        config_id = "races.glob"
        glob = Registry.instance(config_id).get_functor("glob")
        missing = FunctorContext(parent="/pytest/api/glob/missing")

        def parse_path(round_index, worker, resolver):
            resolver.context_from_path(f"/pytest/api/glob/r{worker}x{round_index}")

        def call(round_index, worker):
            # Many new listings per call, so the cache grows under the resolutions' feet.
            glob.format([f"c{worker}x{round_index}y{pattern}*" for pattern in range(100)], missing)

        workers = Workers()
        for worker in range(4):
            workers.add(parse_path, worker, GenericResolver(config_id=config_id))
        for worker in range(2):
            workers.add(call, worker)
        workers.run(self)


# Daemon threads still parsing paths, calling the Python functor and waiting for
# the registry when the interpreter shuts down; the process must end cleanly.
EXIT_SCRIPT = """
import threading, time
from tarvo import GenericResolver, ParseResult, ResolvedValue, TarvoFunctorInfo
from tarvo.core import Registry

class Shout:
    def parse(self, inputs, outputs, context):
        return ParseResult(success=True, outputs={o.name: ResolvedValue(str(inputs[0]).upper()) for o in outputs})

registry = Registry.instance("races.exit")
registry.register_functor(TarvoFunctorInfo(uid="tests.api.Shout", name="shout"), Shout())

def parse_path():
    resolver = GenericResolver(config_id="races.exit")
    while True:
        resolver.context_from_path("/pytest/api/shout/abc")

def change():
    while True:
        registry.clear_cache()
        registry.get_all_functor_uids()

for work in [parse_path, parse_path, parse_path, change]:
    threading.Thread(target=work, daemon=True).start()
time.sleep(0.3)
"""


class ExitTest(unittest.TestCase):
    def test_exit_while_daemon_threads_work(self):
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                finished = subprocess.run([sys.executable, "-c", EXIT_SCRIPT], capture_output=True, text=True,
                                          timeout=JOIN_SECONDS)
                self.assertEqual((finished.returncode, finished.stderr), (0, ""))


if __name__ == "__main__":
    unittest.main()
