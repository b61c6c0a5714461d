"""Python objects registered as functors: through the evaluator, through a resolver, and their lifetimes."""

import gc
import os
import unittest
import weakref

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
os.environ["TARVO_SCHEMA_PATH"] = os.path.join(ROOT, "tests", "data", "python_bindings", "functors")

from tarvo import (FormatResult, FunctorContext, FunctorOutput, GenericResolver, ParseResult,  # noqa: E402
                   ResolvedValue, ResolverStatus, TarvoConfig, TarvoFunctorInfo)
from tarvo.core import ExpressionEvaluator, ExpressionParser, FileSchemaLoader, Registry  # noqa: E402
from tarvo.interfaces import IFunctor  # noqa: E402

SHOUT = TarvoFunctorInfo(uid="tests.api.Shout", name="shout")
SHOUT_PATH = "/pytest/api/shout/abc"


class Shout:
    """Upper-cases its first input; remembers what it was given."""

    def __init__(self, suffix=""):
        self.suffix = suffix
        self.calls = []

    def parse(self, inputs, outputs, context):
        self.calls.append((inputs, outputs, context))
        return ParseResult(success=True, message="shouted",
                           outputs={output.name: ResolvedValue(str(inputs[0]).upper() + self.suffix)
                                    for output in outputs})

    def format(self, inputs, context):
        self.calls.append((inputs, context))
        return FormatResult(success=True, message="formatted", output=str(inputs[0]).upper() + self.suffix)


def evaluate(registry, expression, **context):
    graph = ExpressionParser(registry).parse_expressions([expression])
    return ExpressionEvaluator(registry).evaluate_graph(graph, FunctorContext(context=context), TarvoConfig())


def registered(functor, registry=None):
    registry = registry if registry is not None else Registry()
    registry.register_functor(SHOUT, functor)
    return registry


class EvaluatorTest(unittest.TestCase):
    def test_parse_and_format_expressions_reach_the_object(self):
        shout = Shout()
        registry = registered(shout)
        parsed = evaluate(registry, "$shout({name}) -> loud", name="abc")
        self.assertTrue(parsed.success, parsed.message)
        self.assertEqual(parsed.outputs["loud"].value, "ABC")
        inputs, outputs, context = shout.calls[-1]
        self.assertIs(type(inputs), list)
        self.assertEqual(inputs, ["abc"])
        self.assertEqual([(type(output), output.name) for output in outputs], [(FunctorOutput, "loud")])
        self.assertIsInstance(context, FunctorContext)
        self.assertEqual(context.context["name"], "abc")

        formatted = evaluate(registry, "$shout({name})", name="abc")
        self.assertTrue(formatted.success, formatted.message)
        self.assertEqual(formatted.outputs["output"].value, "ABC")

    def test_failures_become_failed_results(self):
        class Raises:
            def parse(self, inputs, outputs, context):
                raise ValueError("no parse today")

            def format(self, inputs, context):
                raise ValueError("no format today")

        class WrongTypes:
            def parse(self, inputs, outputs, context):
                return {"loud": "ABC"}

            def format(self, inputs, context):
                return "ABC"

        class WrongShape:
            def parse(self):
                return ParseResult(success=True)

        cases = [
            (Raises(), "$shout({name}) -> loud", "Error executing read functor shout: ValueError: no parse today"),
            (Raises(), "$shout({name})", "Error executing write functor shout: ValueError: no format today"),
            (WrongTypes(), "$shout({name}) -> loud",
             "Error executing read functor shout: Unable to cast Python instance of type <class 'dict'>"),
            (WrongTypes(), "$shout({name})",
             "Error executing write functor shout: Unable to cast Python instance of type <class 'str'>"),
            (WrongShape(), "$shout({name}) -> loud", "Error executing read functor shout: TypeError"),
            (WrongShape(), "$shout({name})", "Error executing write functor shout: AttributeError"),
            (None, "$shout({name}) -> loud", "Error executing read functor shout: AttributeError"),
        ]
        for functor, expression, message in cases:
            with self.subTest(functor=type(functor).__name__, expression=expression):
                result = evaluate(registered(functor), expression, name="abc")
                self.assertFalse(result.success)
                self.assertEqual(dict(result.outputs), {})
                self.assertIn(message, result.message)
                self.assertTrue(result.message.startswith("Failed to evaluate "))


class DirectCallTest(unittest.TestCase):
    def test_registry_hands_out_an_interface_object(self):
        shout = Shout()
        registry = registered(shout)
        functor = registry.get_functor(SHOUT.uid)
        self.assertIs(type(functor), IFunctor)
        self.assertIsNot(functor, shout)
        self.assertIs(registry.get_functor("shout"), functor)
        result = functor.parse(["a", 3, 2.5, True], [FunctorOutput("loud")], FunctorContext())
        self.assertEqual(result.outputs["loud"].value, "A")
        inputs = shout.calls[-1][0]
        self.assertEqual([type(value) for value in inputs], [str, int, float, bool])
        self.assertEqual(inputs, ["a", 3, 2.5, True])

    def test_errors_come_back_as_themselves(self):
        error = ValueError("raised by the functor")

        class Raises:
            def parse(self, inputs, outputs, context):
                raise error

            def format(self, inputs, context):
                return "not a FormatResult"

        functor = registered(Raises()).get_functor(SHOUT.uid)
        with self.assertRaises(ValueError) as raised:
            functor.parse(["a"], [], FunctorContext())
        self.assertIs(raised.exception, error)
        with self.assertRaises(RuntimeError):
            functor.format(["a"], FunctorContext())
        with self.assertRaises(AttributeError):
            registered(None).get_functor(SHOUT.uid).format([], FunctorContext())

    def test_context_changes_stay_in_python(self):
        class Changes:
            def format(self, inputs, context):
                self.kept = context
                context.parent = "changed"
                context.context = {"changed": True}
                return FormatResult(success=True, output=context.parent)

        changes = Changes()
        context = FunctorContext(context={"a": 1}, parent="/root")
        result = registered(changes).get_functor(SHOUT.uid).format(["x"], context)
        self.assertEqual(result.output, "changed")
        self.assertEqual((context.parent, context.context.to_dict()), ("/root", {"a": 1}))
        changes.kept.segment = "later"
        self.assertEqual(context.segment, "")

    def test_method_is_looked_up_at_each_call(self):
        shout = Shout()
        functor = registered(shout).get_functor(SHOUT.uid)
        shout.format = lambda inputs, context: FormatResult(success=True, output="replaced")
        self.assertEqual(functor.format(["x"], FunctorContext()).output, "replaced")


class LifetimeTest(unittest.TestCase):
    def test_registered_object_outlives_its_python_references(self):
        shout = Shout("!")
        alive = weakref.ref(shout)
        registry = registered(shout)
        del shout
        gc.collect()
        self.assertIsNotNone(alive())
        self.assertEqual(evaluate(registry, "$shout({name}) -> loud", name="abc").outputs["loud"].value, "ABC!")

    def test_cache_keeps_one_adapter(self):
        shout = Shout()
        registry = registered(shout)
        first = registry.get_functor(SHOUT.uid)
        registry.clear_cache()
        # The factory hands out the one adapter again, and so the same Python object.
        self.assertIs(registry.get_functor(SHOUT.uid), first)
        first.format(["a"], FunctorContext())
        self.assertEqual(evaluate(registry, "$shout({n})", n="b").outputs["output"].value, "B")
        self.assertEqual([call[0] for call in shout.calls], [["a"], ["b"]])

    def test_releases(self):
        """When the registry lets go of the object, and when it does not."""

        def reregister_then_clear_cache(registry):
            registry.register_functor(SHOUT, Shout("second"))
            self.assertEqual(evaluate(registry, "$shout({n}) -> o", n="a").outputs["o"].value, "A")
            registry.clear_cache()
            self.assertEqual(evaluate(registry, "$shout({n}) -> o", n="a").outputs["o"].value, "Asecond")

        def schema_description_only(registry):
            os.environ["TARVO_SCHEMA_PATH"] = os.path.join(ROOT, "tests", "data", "python_bindings", "functors")
            FileSchemaLoader(registry).preload()
            registry.clear_cache()
            self.assertEqual(evaluate(registry, "$shout({n}) -> o", n="a").outputs["o"].value, "A")

        cases = [
            ("clear", lambda registry: registry.clear(), True),
            ("re-registration and clear_cache", reregister_then_clear_cache, True),
            ("clear_cache alone", lambda registry: registry.clear_cache(), False),
            ("description without factory", lambda registry: registry.register_functor(SHOUT), False),
            ("schema file declaring the uid", schema_description_only, False),
        ]
        for name, change, released in cases:
            with self.subTest(case=name):
                shout = Shout()
                alive = weakref.ref(shout)
                registry = registered(shout)
                self.assertEqual(evaluate(registry, "$shout({n}) -> o", n="a").outputs["o"].value, "A")
                del shout
                change(registry)
                gc.collect()
                self.assertEqual(alive() is None, released)

    def test_owned_registry_releases_its_functors(self):
        shout = Shout()
        alive = weakref.ref(shout)
        registry = registered(shout)
        del shout, registry
        gc.collect()
        self.assertIsNone(alive())

    def test_functor_taken_out_keeps_working_after_its_registry_is_gone(self):
        for drop in ["clear", "delete"]:
            with self.subTest(drop=drop):
                shout = Shout()
                alive = weakref.ref(shout)
                registry = registered(shout)
                functor = registry.get_functor(SHOUT.uid)
                del shout
                if drop == "clear":
                    registry.clear()
                del registry
                gc.collect()
                self.assertEqual(functor.format(["abc"], FunctorContext()).output, "ABC")
                del functor
                gc.collect()
                self.assertIsNone(alive())

    def test_finaliser_that_registers_again(self):
        """Releasing an object may run Python code that changes the registry; it runs after the change."""
        registry = Registry()

        class Reentrant(Shout):
            def __del__(self):
                registry.register_functor(TarvoFunctorInfo(uid="tests.api.Finalised"), Shout())
                registry.clear_cache()

        registry.register_functor(SHOUT, Reentrant())
        registry.get_functor(SHOUT.uid)
        registry.clear()
        self.assertEqual(registry.get_all_functor_uids(), ["tests.api.Finalised"])
        registry.register_functor(TarvoFunctorInfo(uid="tests.api.Finalised"), Reentrant())
        registry.register_functor(TarvoFunctorInfo(uid="tests.api.Finalised"), Shout())
        self.assertEqual(registry.get_all_functor_uids(), ["tests.api.Finalised"])
        gc.collect()


class ResolverTest(unittest.TestCase):
    """A resolution runs the Python functor from the core with the interpreter lock released."""

    def test_resolution_uses_the_python_functor(self):
        registry = Registry.instance("pyfunctor.resolve")
        shout = Shout()
        registry.register_functor(SHOUT, shout)
        resolver = GenericResolver(config_id="pyfunctor.resolve")
        result = resolver.context_from_path(SHOUT_PATH)
        self.assertEqual(result.status, ResolverStatus.SUCCESS)
        self.assertEqual(result.context.to_dict(), {"name": "abc", "loud": "ABC"})
        self.assertEqual(shout.calls[-1][0], ["abc"])
        # The schema file's description replaced the registered one, not its factory.
        self.assertEqual(registry.get_functor_info(SHOUT.uid).language.name, "Python")

    def test_functor_may_use_the_registry_while_resolving(self):
        registry = Registry.instance("pyfunctor.reentrant")

        class LooksUp(Shout):
            def parse(self, inputs, outputs, context):
                self.seen = registry.get_functor_info("shout").uid
                return super().parse(inputs, outputs, context)

        looks_up = LooksUp()
        registry.register_functor(SHOUT, looks_up)
        result = GenericResolver(config_id="pyfunctor.reentrant").context_from_path(SHOUT_PATH)
        self.assertEqual(result.status, ResolverStatus.SUCCESS)
        self.assertEqual(looks_up.seen, SHOUT.uid)

    def test_failing_functor_fails_the_resolution_cleanly(self):
        registry = Registry.instance("pyfunctor.failing")

        class Raises:
            def parse(self, inputs, outputs, context):
                raise RuntimeError("resolution must not see this")

        registry.register_functor(SHOUT, Raises())
        result = GenericResolver(config_id="pyfunctor.failing").context_from_path(SHOUT_PATH)
        # The segment matched; the failed expression only leaves its output out.
        self.assertEqual(result.context.to_dict(), {"name": "abc"})


if __name__ == "__main__":
    unittest.main()
