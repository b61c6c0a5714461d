"""Cycles that run through the module's objects are freed by the garbage collector.

A registry holds its Python functors on the C++ side, and a parser, evaluator
or loader holds its registry there too; a functor that refers back to any of
them closes a cycle that the collector must see to free. What it frees must be
garbage: a functor still reachable through an IFunctor object handed to Python,
or held by a registry that lives until the process ends, keeps working, and a
collection in the middle of a resolution breaks nothing.
"""

import faulthandler
import gc
import os
import subprocess
import sys
import textwrap
import types
import unittest
import weakref

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
os.environ["TARVO_SCHEMA_PATH"] = os.path.join(ROOT, "tests", "data", "python_bindings", "functors")

from tarvo import (Box, FormatResult, FunctorContext, ParseResult, ResolvedValue,  # noqa: E402
                   TarvoConfig, TarvoFunctorInfo)
from tarvo.core import ExpressionEvaluator, ExpressionParser, FileSchemaLoader, Registry  # noqa: E402

faulthandler.enable()

ECHO = TarvoFunctorInfo(uid="tests.collectable.Echo", name="echo")
ROUNDS = 2000
# A registry alone takes several kB, so a leak over the rounds passes this
# by far, while the allocator's own noise stays well under it.
ALLOWED_GROWTH = 6 * 1024 * 1024


class Echo:
    """A functor that holds whatever it is given, closing the cycle."""

    def __init__(self, held=None, on_call=None):
        self.held = held
        self.on_call = on_call

    def parse(self, inputs, outputs, context):
        self._called()
        return ParseResult(success=True, outputs={output.name: ResolvedValue(str(inputs[0]))
                                                  for output in outputs})

    def format(self, inputs, context):
        self._called()
        return FormatResult(success=True, output=str(inputs[0]))

    def _called(self):
        if self.on_call is not None:
            self.on_call()


class Holder:
    """A plain object that holds a registry and lends it bound methods as a functor."""

    def __init__(self):
        self.registry = Registry()

    def parse(self, inputs, outputs, context):
        return ParseResult(success=True)

    def format(self, inputs, context):
        return FormatResult(success=True, output="held")


def echo_through(registry, evaluator=None):
    """Runs $echo through the evaluator, which leaves the adapter in the registry's instance cache."""
    graph = ExpressionParser(registry).parse_expressions(["$echo({name})"])
    evaluator = evaluator if evaluator is not None else ExpressionEvaluator(registry)
    result = evaluator.evaluate_graph(graph, FunctorContext(context={"name": "x"}), TarvoConfig())
    assert result.success, result.message
    return result.outputs["output"].value


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


# Each builds one cycle, drops every outside reference to it, and returns a
# weak reference to a plain Python object inside it.

def registry_functor_registry():
    registry = Registry()
    functor = Echo(registry)
    registry.register_functor(ECHO, functor)
    return weakref.ref(functor)


def registry_functor_bound_method():
    holder = Holder()
    functor = types.SimpleNamespace(parse=holder.parse, format=holder.format)
    holder.registry.register_functor(ECHO, functor)
    return weakref.ref(holder)


def cached_instance_after_a_loan():
    registry = Registry()
    functor = Echo(registry)
    registry.register_functor(ECHO, functor)
    echo_through(registry)
    registry.get_functor(ECHO.uid).format(["x"], FunctorContext())
    return weakref.ref(functor)


def replaced_factory_with_cached_instance():
    # The first adapter stays in the instance cache after its factory is replaced.
    registry = Registry()
    first = Echo(registry)
    registry.register_functor(ECHO, first)
    echo_through(registry)
    registry.register_functor(ECHO, Echo(registry))
    return weakref.ref(first)


def component_cycle(make_component):
    def build():
        registry = Registry()
        functor = Echo(make_component(registry))
        registry.register_functor(ECHO, functor)
        return weakref.ref(functor)
    return build


def evaluator_that_ran_the_functor():
    registry = Registry()
    evaluator = ExpressionEvaluator(registry)
    functor = Echo(evaluator)
    registry.register_functor(ECHO, functor)
    echo_through(registry, evaluator)
    return weakref.ref(functor)


class RegistrySubclass(Registry):
    pass


def registry_subclass():
    registry = RegistrySubclass()
    functor = Echo(registry)
    registry.register_functor(ECHO, functor)
    registry.note = functor
    return weakref.ref(functor)


def registry_attribute():
    registry = Registry()
    functor = Echo(registry)
    registry.functor = functor
    return weakref.ref(functor)


def functor_holding_its_handed_out_self():
    registry = Registry()
    functor = Echo()
    registry.register_functor(ECHO, functor)
    functor.held = registry.get_functor(ECHO.uid)
    return weakref.ref(functor)


class BoxSubclass(Box):
    pass


def box_holding_its_iterator():
    box = BoxSubclass({"a": 1})
    box.__dict__["keys"] = iter(box)
    return weakref.ref(box)


def handed_out_functors_are_collectable():
    registry = Registry()
    registry.register_functor(ECHO, Echo())
    return gc.is_tracked(registry.get_functor(ECHO.uid))


CYCLES = [
    ("registry -> functor -> registry", registry_functor_registry),
    ("registry -> functor -> bound method -> holder -> registry", registry_functor_bound_method),
    ("registry's cached instance, after a loan ended", cached_instance_after_a_loan),
    ("registry's cached instance under a replaced factory", replaced_factory_with_cached_instance),
    ("registry -> functor -> evaluator -> registry", component_cycle(ExpressionEvaluator)),
    ("registry -> functor -> evaluator that ran it -> registry", evaluator_that_ran_the_functor),
    ("registry -> functor -> parser -> registry", component_cycle(ExpressionParser)),
    ("registry -> functor -> loader -> registry", component_cycle(FileSchemaLoader)),
    ("registry subclass -> functor -> registry", registry_subclass),
    ("registry attribute -> functor -> registry", registry_attribute),
]

# Cycles through classes whose hooks are installed where those classes are
# bound; each is skipped until its class is collectable.
HOOKED_ELSEWHERE = [
    ("functor -> its IFunctor object, the registry gone", functor_holding_its_handed_out_self,
     handed_out_functors_are_collectable),
    ("box subclass -> its key iterator -> box", box_holding_its_iterator,
     lambda: gc.is_tracked(iter(Box()))),
]


def cycle_cases():
    return [(name, build, None) for name, build in CYCLES] + HOOKED_ELSEWHERE


class CycleTest(unittest.TestCase):
    def skip_unless_collectable(self, ready):
        if ready is not None and not ready():
            self.skipTest("the class this cycle runs through is not collectable yet")

    def test_each_cycle_is_freed(self):
        for name, build, ready in cycle_cases():
            with self.subTest(cycle=name):
                self.skip_unless_collectable(ready)
                alive = build()
                gc.collect()
                self.assertIsNone(alive())

    def test_memory_stays_flat_over_many_rounds(self):
        for name, build, ready in cycle_cases():
            with self.subTest(cycle=name):
                self.skip_unless_collectable(ready)
                for _ in range(200):
                    build()
                gc.collect()
                before = resident_bytes()
                for round_index in range(ROUNDS):
                    build()
                    if round_index % 100 == 0:
                        gc.collect()
                gc.collect()
                self.assertLess(resident_bytes() - before, ALLOWED_GROWTH)


class ReachableFunctorTest(unittest.TestCase):
    def test_handed_out_functor_keeps_its_registry_cycle(self):
        """The IFunctor object may be called after the rest of the cycle is dropped."""
        registry = Registry()
        functor = Echo(registry)
        registry.register_functor(ECHO, functor)
        handle = registry.get_functor(ECHO.uid)
        alive = weakref.ref(functor)
        del registry, functor
        gc.collect()
        self.assertEqual(handle.format(["kept"], FunctorContext()).output, "kept")
        self.assertEqual(alive().held.get_all_functor_uids().count(ECHO.uid), 1)
        del handle
        gc.collect()
        self.assertIsNone(alive())

    def test_process_lifetime_registry_keeps_its_functors(self):
        registry = Registry.instance("tests.collectable.instance")
        functor = Echo(registry)
        registry.register_functor(ECHO, functor)
        alive = weakref.ref(functor)
        del registry, functor
        gc.collect()
        self.assertIsNotNone(alive())
        kept = Registry.instance("tests.collectable.instance")
        self.assertEqual(kept.get_functor(ECHO.uid).format(["kept"], FunctorContext()).output, "kept")


class CollectionDuringACallTest(unittest.TestCase):
    """A functor that runs the collector, while the core is in the middle of a call."""

    def test_collecting_another_registry_during_a_resolution(self):
        freed = []
        collecting = Registry()
        collecting.register_functor(ECHO, Echo(on_call=lambda: freed.append(gc.collect())))
        for _ in range(20):
            alive = registry_functor_bound_method()
            other = cached_instance_after_a_loan()
            self.assertEqual(echo_through(collecting), "x")
            self.assertIsNone(alive())
            self.assertIsNone(other())
        self.assertEqual(len(freed), 20)

    def test_registry_in_use_survives_a_collection(self):
        """The registry is held only by the evaluator running it, or by the IFunctor object called."""

        class Collecting(Echo):
            def _called(self):
                gc.collect()
                self.held.get_all_functor_uids()

        def through_evaluator(registry):
            graph = ExpressionParser(registry).parse_expressions(["$echo({name})"])
            evaluator = ExpressionEvaluator(registry)
            context = FunctorContext(context={"name": "x"})
            return lambda: evaluator.evaluate_graph(graph, context, TarvoConfig()).outputs["output"].value

        def through_handed_out_functor(registry):
            handle = registry.get_functor(ECHO.uid)
            return lambda: handle.format(["x"], FunctorContext()).output

        for way_in in [through_evaluator, through_handed_out_functor]:
            with self.subTest(way_in=way_in.__name__):
                registry = Registry()
                functor = Collecting(registry)
                registry.register_functor(ECHO, functor)
                call = way_in(registry)
                alive = weakref.ref(functor)
                del registry, functor
                self.assertEqual(call(), "x")
                self.assertEqual(call(), "x")
                del call
                gc.collect()
                self.assertIsNone(alive())


FREED_WHILE_A_FINALISER_COLLECTS = textwrap.dedent("""
    import gc
    from tarvo import TarvoFunctorInfo
    from tarvo.core import ExpressionEvaluator, ExpressionParser, FileSchemaLoader, Registry

    class CollectsWhenReleased:
        def __del__(self):
            [object() for _ in range(10)]
            gc.collect()

    def registry():
        made = Registry()
        made.register_functor(TarvoFunctorInfo(uid="tests.collectable.Released"), CollectsWhenReleased())
        return made

    for _ in range(200):
        {freed}
    print("freed")
""")


class FinaliserTest(unittest.TestCase):
    def test_collection_started_while_an_object_is_freed(self):
        """Freeing an object may release a functor whose finaliser runs the collector.

        Each case runs in a child interpreter, where a double free ends the child only.
        """
        for freed in ["registry()", "ExpressionEvaluator(registry())", "ExpressionParser(registry())",
                      "FileSchemaLoader(registry())"]:
            with self.subTest(freed=freed):
                child = subprocess.run([sys.executable, "-X", "faulthandler", "-c",
                                        FREED_WHILE_A_FINALISER_COLLECTS.format(freed=freed)],
                                       capture_output=True, text=True, timeout=120)
                self.assertEqual((child.returncode, child.stdout), (0, "freed\n"), child.stderr[-2000:])

if __name__ == "__main__":
    unittest.main()
