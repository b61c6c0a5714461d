"""The error contract: how each failure reaches Python, as an exception type and a text."""

import os
import unittest

# No schema anywhere: every resolution fails.
os.environ["TARVO_SCHEMA_PATH"] = ""

from tarvo import (Box, FunctorContext, GenericResolver, ParseResult, ResolverStatus, TarvoConfig,  # noqa: E402
                   TarvoFunctorInfo, TarvoParseOptions, TarvoSegment)
from tarvo.core import ExpressionEvaluator, ExpressionParser, FileSchemaLoader, Registry  # noqa: E402
from tarvo.interfaces import ISegmenter  # noqa: E402

CAST_ERROR = ("Unable to cast Python instance of type <class 'tuple'> to C++ type '?' "
              "(#define PYBIND11_DETAILED_ERROR_MESSAGES or compile in debug mode for details)")
RAISED = LookupError("raised by the functor")
FAILING = TarvoFunctorInfo(uid="tests.errors.Failing", name="failing")


class Failing:
    def parse(self, inputs, outputs, context):
        raise RAISED

    def format(self, inputs, context):
        return ParseResult()


def text(expected):
    return lambda error: str(error) == expected


def starting(expected):
    return lambda error: str(error).startswith(expected)


def looped_list():
    items = []
    items.append(items)
    return items


def own_partition():
    segment = TarvoSegment()
    segment.partitions = [segment]


def failing_registry():
    registry = Registry()
    registry.register_functor(FAILING, Failing())
    return registry


def failing_functor():
    return failing_registry().get_functor(FAILING.uid)


def evaluate_failing(expression):
    registry = failing_registry()
    graph = ExpressionParser(registry).parse_expressions([expression])
    return ExpressionEvaluator(registry).evaluate_graph(graph, FunctorContext(context={"x": "a"}),
                                                        TarvoConfig())


class ErrorContractTest(unittest.TestCase):
    def test_each_failure_raises_its_exception_and_text(self):
        cases = [
            ("no overload matches the arguments", lambda: FileSchemaLoader(None), TypeError,
             starting("__init__(): incompatible constructor arguments. "
                      "The following argument types are supported:")),
            ("a str that UTF-8 cannot encode", lambda: Registry("\udc80"), TypeError,
             starting("__init__(): incompatible constructor arguments.")),
            ("dict() refuses a context", lambda: GenericResolver().path_from_context(5), TypeError,
             text("'int' object is not iterable")),
            ("a segment limit is too short", lambda: TarvoParseOptions(segment_limit=(1,)), IndexError,
             text("tuple index out of range")),
            ("a conversion refuses a value", lambda: TarvoConfig(global_variables={"a": (1,)}), RuntimeError,
             text(CAST_ERROR)),
            ("a value nests without end", lambda: Box(a=looped_list()), RecursionError,
             text("maximum nesting depth exceeded while converting a value")),
            ("core text is not UTF-8", lambda: Registry(b"\xff").name(), UnicodeDecodeError,
             starting("'utf-8' codec can't decode byte 0xff")),
            ("a Box key is absent", lambda: Box()["absent"], KeyError, text("'absent'")),
            ("a segment becomes its own descendant", own_partition, ValueError,
             text("a segment cannot be its own descendant")),
            ("a subclass lacks an operation", lambda: ISegmenter().split_path("/a", "/a/b"), RuntimeError,
             text('Tried to call pure virtual function "ISegmenter::splitPath"')),
            ("a functor's method raises, called directly",
             lambda: failing_functor().parse(["a"], [], FunctorContext()), LookupError,
             lambda error: error is RAISED),
            ("a functor's method returns the wrong record, called directly",
             lambda: failing_functor().format(["a"], FunctorContext()), RuntimeError,
             starting("Unable to cast Python instance of type <class 'tarvo.ParseResult'>")),
            ("the loader knows no such schema (std::invalid_argument)",
             lambda: FileSchemaLoader(Registry()).load_info("api.unknown"), ValueError,
             text("Schema UID 'api.unknown' not found")),
            ("the loader can build no such schema (std::invalid_argument)",
             lambda: FileSchemaLoader(Registry()).load_schema("api.unknown"), ValueError,
             text("Schema UID 'api.unknown' not found")),
        ]
        for failure, call, error_type, check in cases:
            with self.subTest(failure=failure):
                with self.assertRaises(error_type) as raised:
                    call()
                self.assertIs(type(raised.exception), error_type)
                self.assertTrue(check(raised.exception), str(raised.exception))

    def test_failures_inside_the_core_become_failed_results(self):
        cases = [
            ("$failing({x}) -> y",
             "Error executing read functor failing: LookupError: raised by the functor"),
            ("$failing({x})", "Error executing write functor failing: "
                              "Unable to cast Python instance of type <class 'tarvo.ParseResult'>"),
        ]
        for expression, message in cases:
            with self.subTest(expression=expression):
                result = evaluate_failing(expression)
                self.assertFalse(result.success)
                self.assertIn(message, result.message)

    def test_resolution_outcomes_raise_nothing(self):
        resolver = GenericResolver()
        self.assertEqual(resolver.context_from_path("/nowhere/a").status, ResolverStatus.ERROR)
        self.assertEqual(resolver.path_from_context({"a": "b"}).status, ResolverStatus.ERROR)
        self.assertIsNone(resolver.schema_from_path("/nowhere/a"))


if __name__ == "__main__":
    unittest.main()
