"""tarvo.core.ExpressionParser and ExpressionEvaluator: graphs, results and messages."""

import gc
import os
import tempfile
import unittest

from tarvo import (Box, ExpressionInput, ExpressionMode, FormatResult, FunctorContext, FunctorOutput,  # noqa: F401
                   ParseResult, ResolvedValue, TarvoConfig, TarvoExpression, TarvoExpressionGraph,
                   TarvoFunctorInfo)
from tarvo.core import ExpressionEvaluator, ExpressionParser, Registry

UPPER_UID = "tarvo.impl.functors.case_conversion.ConvertUpperCaseFunctor"
ECHO = TarvoFunctorInfo(uid="tests.engine.Echo", name="echo")


class Echo:
    """Hands its inputs back, so a test sees exactly what the evaluator passed."""

    def __init__(self):
        self.inputs = None

    def parse(self, inputs, outputs, context):
        self.inputs = inputs
        return ParseResult(success=True, outputs={"echoed": ResolvedValue(len(inputs))})

    def format(self, inputs, context):
        self.inputs = inputs
        return FormatResult(success=True, message="echo", output=repr(inputs), matches=["m1", "m2"])


class ParserTest(unittest.TestCase):
    def setUp(self):
        self.registry = Registry()
        self.parser = ExpressionParser(self.registry)

    def test_graphs(self):
        graph = self.parser.parse_expressions(["$uppercase({name}) -> loud"])
        self.assertIsInstance(graph, TarvoExpressionGraph)
        self.assertEqual(graph.mode, ExpressionMode.Parse)
        self.assertEqual(graph.outputs, ["loud"])
        self.assertEqual(graph.inputs, ["name"])
        [expression] = graph.expressions
        self.assertEqual((expression.functor_name, expression.functor_info.uid), ("uppercase", UPPER_UID))

        empty = self.parser.parse_expressions(expressions=[])
        self.assertEqual((len(empty.expressions), empty.mode), (0, ExpressionMode.Format))
        self.assertEqual(len(self.parser.parse_expressions(("$uppercase({a})", "", b"$lower({b})")).expressions), 2)

    def test_unknown_functor_is_a_warning(self):
        [expression] = self.parser.parse_expressions(["$nosuch({a}) -> b"]).expressions
        self.assertIsNone(expression.functor_info)
        self.assertIn("Unknown functor: nosuch", expression.warnings)

    def test_aliases(self):
        parser = ExpressionParser(self.registry, aliases={"shout": UPPER_UID, b"quiet": "lower"})
        graph = parser.parse_expressions(["$shout({a}) -> b", "$quiet({b}) -> c"])
        self.assertEqual([expression.functor_info.name for expression in graph.expressions],
                         [self.registry.get_functor_info(UPPER_UID).name,
                          self.registry.get_functor_info("lower").name])

        class Aliases(dict):
            pass

        ExpressionParser(self.registry, Aliases(shout=UPPER_UID))

    def test_refused_arguments(self):
        cases = [
            (lambda: ExpressionParser(self.registry, {1: UPPER_UID}), RuntimeError),
            (lambda: ExpressionParser(self.registry, {"a": None}), RuntimeError),
            (lambda: ExpressionParser(self.registry, Box({"a": "b"})), TypeError),
            (lambda: ExpressionParser(self.registry, [("a", "b")]), TypeError),
            (lambda: ExpressionParser(None), TypeError),
            (lambda: self.parser.parse_expressions("$uppercase({a})"), TypeError),
            (lambda: self.parser.parse_expressions([1]), TypeError),
        ]
        for index, (call, error) in enumerate(cases):
            with self.subTest(case=index):
                with self.assertRaises(error):
                    call()

    def test_parser_keeps_its_registry_alive(self):
        registry = Registry()
        registry.marker = "kept"
        parser = ExpressionParser(registry)
        identity = id(registry)
        del registry
        gc.collect()
        self.assertEqual(id(parser._registry), identity)
        self.assertEqual(parser._registry.marker, "kept")
        self.assertEqual(parser.parse_expressions(["$uppercase({a}) -> b"]).expressions[0].functor_info.uid, UPPER_UID)
        self.assertIs(ExpressionEvaluator(parser._registry)._registry, parser._registry)


class EvaluatorTest(unittest.TestCase):
    def setUp(self):
        self.registry = Registry()
        self.echo = Echo()
        self.registry.register_functor(ECHO, self.echo)
        self.parser = ExpressionParser(self.registry)
        self.evaluator = ExpressionEvaluator(self.registry)

    def expression(self, text):
        [expression] = self.parser.parse_expressions([text]).expressions
        return expression

    def test_graph_results(self):
        context = FunctorContext(context={"name": "abc"})
        cases = [
            (TarvoExpressionGraph(), True, "Empty graph", {}),
            (self.parser.parse_expressions(["$uppercase({name}) -> loud"]), True, "Graph evaluation completed",
             {"loud": "ABC"}),
            (self.parser.parse_expressions(["$uppercase({name})"]), True, "Graph evaluation completed",
             {"output": "ABC"}),
            (self.parser.parse_expressions(["$nosuch({name}) -> x"]), False,
             "Failed to evaluate read expression 0: No functor information for expression: $nosuch({name}) -> x",
             {}),
        ]
        for graph, success, message, outputs in cases:
            with self.subTest(message=message):
                result = self.evaluator.evaluate_graph(graph, context, TarvoConfig())
                self.assertIsInstance(result, ParseResult)
                self.assertEqual((result.success, result.message), (success, message))
                self.assertEqual({name: value.value for name, value in result.outputs.items()}, outputs)

    def test_circular_graph(self):
        expression = TarvoExpression(raw="$uppercase({a}) -> a")
        graph = TarvoExpressionGraph(expressions=[expression, expression], connections={(0, 0): (1, 0), (1, 0): (0, 0)})
        result = self.evaluator.evaluate_graph(graph, FunctorContext(), TarvoConfig())
        self.assertEqual((result.success, result.message),
                         (False, "Circular dependencies detected in expression graph"))

    def test_parse_expression_input_conversion(self):
        cases = [
            (["text", b"bytes"], ["text", "bytes"]),
            ([True, False], [1, 0]),
            ([None], [False]),
            ([3, 2.5], [3, 2.5]),
            ([2 ** 40], [1099511627776.0]),
            (("tuple",), ["tuple"]),
        ]
        expression = self.expression("$echo({a}) -> echoed")
        for inputs, received in cases:
            with self.subTest(inputs=inputs):
                result = self.evaluator.evaluate_parse_expression(expression, inputs, FunctorContext(), TarvoConfig())
                self.assertTrue(result.success, result.message)
                self.assertEqual(self.echo.inputs, received)
                self.assertEqual([type(value) for value in self.echo.inputs], [type(value) for value in received])

    def test_refused_arguments(self):
        expression = self.expression("$echo({a}) -> echoed")
        cases = [
            lambda: self.evaluator.evaluate_parse_expression(expression, ["a"], None, TarvoConfig()),
            lambda: self.evaluator.evaluate_parse_expression(expression, "a", FunctorContext(), TarvoConfig()),
            lambda: self.evaluator.evaluate_parse_expression(expression, [object()], FunctorContext(), TarvoConfig()),
            lambda: self.evaluator.evaluate_graph(None, FunctorContext(), TarvoConfig()),
            lambda: self.evaluator.evaluate_format_expression(expression, FunctorContext()),
            lambda: ExpressionEvaluator(registry=None),
        ]
        for index, call in enumerate(cases):
            with self.subTest(case=index):
                with self.assertRaises(TypeError):
                    call()

    def test_format_expression_with_inputs(self):
        expression = self.expression("$echo({a})")
        result = self.evaluator.evaluate_format_expression(expression, ["x", 2], FunctorContext(), TarvoConfig())
        self.assertIsInstance(result, FormatResult)
        self.assertEqual((result.success, result.message, result.output, result.matches),
                         (True, "echo", "['x', 2]", ["m1", "m2"]))
        keyword = self.evaluator.evaluate_format_expression(expression=expression, inputs=["y"],
                                                            context=FunctorContext(), config=TarvoConfig())
        self.assertEqual(keyword.output, "['y']")

    def test_format_expression_from_context(self):
        no_info = TarvoExpression(raw="$missing({a})")
        no_info_format = TarvoExpression(raw="$missing({a})", mode=ExpressionMode.Format)
        config = TarvoConfig(global_variables={"a": "from config"})
        cases = [
            (self.expression("$echo({a})"), (True, "Success", "['from config']")),
            (self.expression("$uppercase({a})"), (True, "Success", "FROM CONFIG")),
            (self.expression("$echo({a}) -> echoed"), (False, "No output produced", "")),
            (no_info_format, (False, "Failed to evaluate write expression 0: "
                              "No functor information for expression: $missing({a})", "")),
            (no_info, (False, "Failed to evaluate read expression 0: "
                       "No functor information for expression: $missing({a})", "")),
        ]
        for expression, expected in cases:
            with self.subTest(raw=expression.raw, mode=expression.mode):
                result = self.evaluator.evaluate_format_expression(expression, FunctorContext(), config)
                self.assertEqual((result.success, result.message, result.output), expected)
                self.assertEqual(result.matches, [])

    def test_glob_matches_pass_only_through_the_four_argument_form(self):
        with tempfile.TemporaryDirectory() as directory:
            for name in ["a_v001.exr", "a_v002.exr"]:
                open(os.path.join(directory, name), "w").close()
            expression = self.expression("$glob({pattern})")
            context = FunctorContext(context={"pattern": "*.exr"}, parent=directory)
            direct = self.evaluator.evaluate_format_expression(expression, ["*.exr"], context, TarvoConfig())
            self.assertEqual(direct.matches, ["a_v001.exr", "a_v002.exr"])
            from_context = self.evaluator.evaluate_format_expression(expression, context, TarvoConfig())
            self.assertEqual((from_context.success, from_context.output, from_context.matches),
                             (True, "a_v001.exr", []))

    def test_evaluator_keeps_its_registry_alive(self):
        registry = Registry()
        registry.register_functor(ECHO, Echo())
        evaluator = ExpressionEvaluator(registry)
        parser = ExpressionParser(registry)
        graph = parser.parse_expressions(["$echo({a}) -> echoed"])
        del registry, parser
        gc.collect()
        result = evaluator.evaluate_graph(graph, FunctorContext(context={"a": "x"}), TarvoConfig())
        self.assertTrue(result.success, result.message)
        self.assertEqual(result.outputs["echoed"].value, 1)


if __name__ == "__main__":
    unittest.main()
