"""Expression inputs, expressions and expression graphs, and how long what is read from them lives."""

import gc
import types
import unittest

from tarvo import (Box, ExpressionInput, ExpressionMode, ExternalResource, FunctorOutput,
                   TarvoExpression, TarvoExpressionGraph, TarvoFunctorInfo)

from cast_errors import assert_cast_error


def reuse_heap():
    """Allocates records of the sizes just freed, so stale pointers would read them."""
    gc.collect()
    return [TarvoExpression("overwritten" * 8, [ExpressionInput(raw="junk" * 16, value=-1)] * 4,
                            ["z"] * 8, None, [FunctorOutput("junk" * 16, ["?"] * 4)])
            for _ in range(3000)]


def sample_graph():
    first = TarvoExpression("lower(name) -> low", [ExpressionInput(raw="name", is_dynamic=True)], ["low"],
                            TarvoFunctorInfo(uid="f.lower", name="lower"), [FunctorOutput("low", ["?"])])
    second = TarvoExpression("upper(low)", [ExpressionInput(raw="low", value="x")], ["_output"],
                             None, [], ExpressionMode.Format)
    return TarvoExpressionGraph([first, second], ["name"], ["low"], {(0, 0): (1, 0)})


class ExpressionInputTest(unittest.TestCase):
    def test_new_inputs(self):
        for made in [ExpressionInput(), ExpressionInput(**{}), ExpressionInput(unknown=1)]:
            with self.subTest(made=made):
                self.assertEqual((made.raw, made.value, made.is_dynamic), ("", "", False))
        with self.assertRaises(TypeError):
            ExpressionInput("raw")

    def test_keywords(self):
        cases = [
            ({"is_dynamic": None}, "is_dynamic", False),
            ({"is_dynamic": 2.0 / 2}, "is_dynamic", True),
            ({"value": True}, "value", True),
            ({"value": 3}, "value", 3),
            ({"value": 2.5}, "value", 2.5),
            ({"value": b"v"}, "value", "v"),
            ({"raw": bytearray(b"r")}, "raw", "r"),
        ]
        for kwargs, name, expected in cases:
            with self.subTest(kwargs=kwargs):
                read = getattr(ExpressionInput(**kwargs), name)
                self.assertEqual(read, expected)
                self.assertIs(type(read), type(expected))

    def test_keyword_failures(self):
        cases = [({"is_dynamic": "yes"}, "<class 'str'>"),
                 ({"raw": 1}, "<class 'int'>"), ({"value": None}, "<class 'NoneType'>"),
                 ({"value": 2 ** 31}, "<class 'int'>")]
        for kwargs, type_text in cases:
            with self.subTest(kwargs=kwargs):
                assert_cast_error(self, lambda: ExpressionInput(**kwargs), type_text)

    def test_value_write_converts_first(self):
        made = ExpressionInput(value=4)
        with self.assertRaises(RuntimeError):
            made.value = [1]
        self.assertEqual(made.value, 4)
        made.value = False
        self.assertIs(made.value, False)


class ExpressionTest(unittest.TestCase):
    def test_text_alone_parses_nothing(self):
        expression = TarvoExpression("lower(name)")
        self.assertEqual((expression.raw, expression.functor_name, expression.inputs, expression.warnings),
                         ("lower(name)", "", [], []))
        self.assertIsNone(expression.functor_info)
        self.assertEqual(expression.mode, ExpressionMode.Parse)
        self.assertIsNone(TarvoExpression.__doc__)

    def test_functor_info(self):
        class OwnInfo(TarvoFunctorInfo):
            pass

        self.assertIsNone(TarvoExpression("x", functor_info=None).functor_info)
        self.assertEqual(TarvoExpression("x", functor_info=OwnInfo(uid="own")).functor_info.uid, "own")
        with self.assertRaises(RuntimeError):
            TarvoExpression("x", functor_info=ExternalResource(uid="u"))
        given = TarvoFunctorInfo(uid="a")
        expression = TarvoExpression()
        expression.functor_info = given
        given.uid = "b"
        expression.functor_info.uid = "c"
        self.assertEqual(expression.functor_info.uid, "a")
        with self.assertRaises(RuntimeError):
            expression.functor_info = "a"
        self.assertEqual(expression.functor_info.uid, "a")
        expression.functor_info = None
        self.assertIsNone(expression.functor_info)

    def test_wrong_argument_types(self):
        for kwargs in [{"inputs": [1]}, {"inputs": "ab"}, {"outputs": "ab"}, {"mode": 1},
                       {"functor_outputs": [ExpressionInput()]}, {"inputs": [None]}]:
            with self.subTest(kwargs=kwargs):
                with self.assertRaises(TypeError):
                    TarvoExpression("x", **kwargs)
        expression = TarvoExpression("x", outputs=("a",))
        for name, value in [("outputs", "ab"), ("mode", 1), ("inputs", [FunctorOutput()]), ("raw", None)]:
            with self.subTest(name=name):
                with self.assertRaises(TypeError):
                    setattr(expression, name, value)
        self.assertEqual(expression.outputs, ["a"])

    def test_list_reads_are_new_lists_of_references(self):
        expression = TarvoExpression("x", [ExpressionInput(raw="a")], functor_outputs=[FunctorOutput("o")])
        expression.inputs.append(ExpressionInput())
        self.assertEqual(len(expression.inputs), 1)
        expression.inputs[0].raw = "changed"
        expression.functor_outputs[0].options = ["+"]
        self.assertEqual(expression.inputs[0].raw, "changed")
        self.assertEqual(expression.functor_outputs[0].options, ["+"])
        self.assertIs(expression.inputs[0], expression.inputs[0])

    def test_assigned_items_are_copied_in(self):
        given = ExpressionInput(raw="a")
        expression = TarvoExpression("x", [given])
        given.raw = "b"
        self.assertEqual(expression.inputs[0].raw, "a")
        expression.inputs = (given, given)
        given.raw = "c"
        self.assertEqual([item.raw for item in expression.inputs], ["b", "b"])

    def test_mode_refers_into_the_record(self):
        expression = TarvoExpression()
        mode = expression.mode
        expression.mode = ExpressionMode.Format
        self.assertEqual(mode, ExpressionMode.Format)
        del expression
        gc.collect()
        self.assertEqual(mode, ExpressionMode.Format)


class GraphTest(unittest.TestCase):
    def test_empty_graphs_match(self):
        for graph in [TarvoExpressionGraph(), TarvoExpressionGraph([], [], [], {}, ExpressionMode.Parse)]:
            with self.subTest(graph=graph):
                self.assertEqual((graph.expressions, graph.inputs, graph.outputs, graph.connections),
                                 ([], [], [], {}))
                self.assertEqual(graph.mode, ExpressionMode.Parse)

    def test_connections(self):
        graph = TarvoExpressionGraph(connections={(1, 0): [2, 1], (0, 3): (1, 0)})
        self.assertEqual(list(graph.connections.items()), [((0, 3), (1, 0)), ((1, 0), (2, 1))])
        for bad in [{(1, 2, 3): (0, 0)}, {(0, 0): (1,)}, {(0, 0): (1.5, 0)}, {(0, 0): (2 ** 31, 0)},
                    [((0, 0), (1, 1))], types.MappingProxyType({(0, 0): (1, 1)})]:
            with self.subTest(bad=bad):
                with self.assertRaises(TypeError):
                    graph.connections = bad
                self.assertEqual(graph.connections, {(0, 3): (1, 0), (1, 0): (2, 1)})
        with self.assertRaises(TypeError):
            TarvoExpressionGraph(mode=1)

    def test_nested_items_change_the_graph(self):
        graph = sample_graph()
        graph.expressions[0].inputs[0].raw = "title"
        graph.expressions[1].mode = ExpressionMode.Parse
        self.assertEqual(graph.expressions[0].inputs[0].raw, "title")
        self.assertEqual(graph.expressions[1].mode, ExpressionMode.Parse)

    def test_a_python_graph_is_no_context_value(self):
        # Compiled graphs enter contexts only from the core.
        assert_cast_error(self, lambda: Box(graph=sample_graph()), "<class 'tarvo.TarvoExpressionGraph'>")


class OutlivedItemsTest(unittest.TestCase):
    """Items read before their list is replaced keep their last value."""

    def test_items_of_a_replaced_list(self):
        graph = sample_graph()
        expression = graph.expressions[0]
        item = expression.inputs[0]
        output = expression.functor_outputs[0]
        mode = graph.expressions[1].mode
        graph.expressions = [TarvoExpression("other")]
        heap = reuse_heap()
        self.assertEqual((expression.raw, item.raw, item.is_dynamic), ("lower(name) -> low", "name", True))
        self.assertEqual((output.name, output.options), ("low", ["?"]))
        self.assertEqual(mode, ExpressionMode.Format)
        self.assertEqual(expression.functor_info.uid, "f.lower")
        self.assertEqual([e.raw for e in graph.expressions], ["other"])
        del heap

    def test_outlived_items_stay_linked_to_each_other(self):
        graph = sample_graph()
        expression = graph.expressions[0]
        item = expression.inputs[0]
        graph.expressions = []
        item.raw = "after"
        expression.mode = ExpressionMode.Format
        self.assertEqual(expression.inputs[0].raw, "after")
        self.assertEqual(expression.mode, ExpressionMode.Format)
        self.assertEqual(graph.expressions, [])

    def test_items_of_a_replaced_nested_list(self):
        graph = sample_graph()
        expression = graph.expressions[0]
        first = expression.inputs[0]
        expression.inputs = [ExpressionInput(raw="new")]
        reuse_heap()
        self.assertEqual(first.raw, "name")
        first.raw = "detached"
        self.assertEqual(graph.expressions[0].inputs[0].raw, "new")

    def test_list_assigned_from_its_own_items(self):
        expression = TarvoExpression("x", [ExpressionInput(raw="a"), ExpressionInput(raw="b")])
        a, b = expression.inputs
        expression.inputs = [b, a]
        reuse_heap()
        self.assertEqual([item.raw for item in expression.inputs], ["b", "a"])
        self.assertEqual((a.raw, b.raw), ("a", "b"))

    def test_owner_collected(self):
        item = sample_graph().expressions[0].inputs[0]
        mode = TarvoExpressionGraph([TarvoExpression(mode=ExpressionMode.Format)]).expressions[0].mode
        reuse_heap()
        self.assertEqual(item.raw, "name")
        self.assertEqual(mode, ExpressionMode.Format)

    def test_failed_write_keeps_the_items(self):
        graph = sample_graph()
        expression = graph.expressions[0]
        with self.assertRaises(TypeError):
            graph.expressions = [TarvoExpression("a"), "not an expression"]
        expression.raw = "still linked"
        self.assertEqual(graph.expressions[0].raw, "still linked")


if __name__ == "__main__":
    unittest.main()
