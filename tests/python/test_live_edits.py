"""Records edited by Python code while an operation reads them.

A functor called in the middle of a resolution or an evaluation can assign a
field of the very record being read. The running operation keeps what it
started with (or fails cleanly), the next one sees the edit, and no memory is
read after it is freed: a fault here shows as a crash, or as a report under a
sanitizer build of the module.
"""

import gc
import itertools
import os
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# Read when a registry first discovers schemas, so before anything is imported.
os.environ["TARVO_SCHEMA_PATH"] = os.path.join(ROOT, "tests", "data", "python_bindings", "live_edits")

from tarvo import (FormatResult, FunctorContext, GenericResolver, ParseResult, ResolvedValue,  # noqa: E402
                   ResolverStatus, TarvoConfig, TarvoFunctorInfo, TarvoSchemaInfo, TarvoSegment)
from tarvo.core import ExpressionEvaluator, ExpressionParser, Registry  # noqa: E402

LIVE = "/pytest/api/live"
MEDDLE = TarvoFunctorInfo(uid="tests.api.Meddle", name="meddle")


class Meddle:
    """The functor of the fixture and of the graphs: parses to upper case,
    formats its input as it is, notes the variables it is given, and makes the
    edit waiting for the input it is called with, once."""

    def __init__(self):
        self.edits = {}
        self.variables = []

    def meddle(self, inputs, context):
        self.variables.append(context.variables.to_dict())
        edit = self.edits.pop(str(inputs[0]), None)
        if edit is not None:
            edit()

    def parse(self, inputs, outputs, context):
        self.meddle(inputs, context)
        return ParseResult(success=True,
                           outputs={output.name: ResolvedValue(str(inputs[0]).upper()) for output in outputs})

    def format(self, inputs, context):
        self.meddle(inputs, context)
        return FormatResult(success=True, output=str(inputs[0]))


def read(location):
    def request(resolver):
        result = resolver.context_from_path(LIVE + "/" + location)
        return result.status, result.context.to_dict(), result.schema_endpoint_path
    return request


def write(context, endpoint):
    def request(resolver):
        result = resolver.path_from_context(context, endpoint=endpoint)
        return result.status, result.resolved_path
    return request


READ_WORD = read("abc/word")
WRITE_ITEM = write({"show": "abc", "item": "word"}, "item")
WRITE_REEL = write({"show": "abc", "kind": "film", "reel": "x"}, "reel")
WRITE_PARTS = write({"show": "abc", "kind": "game", "version": "x", "lod": "y"}, "parts")

SUCCESS = ResolverStatus.SUCCESS
PARTIAL = ResolverStatus.PARTIAL
WORD_CONTEXT = {"show": "abc", "code": "ABC", "item": "word"}


class LiveSchema:
    """A registry of its own around a freshly built copy of the fixture."""

    configs = itertools.count()

    def __init__(self):
        self.config = "live_edits.%d" % next(self.configs)
        self.meddle = Meddle()
        Registry.instance(self.config).register_functor(MEDDLE, self.meddle)
        self.resolver = GenericResolver(config_id=self.config)
        READ_WORD(self.resolver)  # builds the schema
        self.schema = Registry.instance(self.config).get_schema("api.live")

    @property
    def show(self):
        return self.schema.root_segments[0]

    def child(self, index):
        return self.show.branches[""][index]

    @property
    def kind(self):
        return self.child(1)

    @property
    def item(self):
        return self.child(2)

    @property
    def parts(self):
        return self.kind.branches["game"][0]


def segment(name, pattern):
    made = TarvoSegment()
    made.name = name
    made.pattern = pattern
    return made


# (what is edited, request, the functor input that makes the edit, the edit,
# the answer once the edit is made). The input says where the walk is: "abc"
# is the show's parse, "word" the item's format, "x" the reel's or the
# partition's format.
RESOLUTION_EDITS = [
    ("root segments emptied while reading", READ_WORD, "abc",
     lambda live: setattr(live.schema, "root_segments", []), (PARTIAL, {}, None)),
    ("root segments emptied while writing", WRITE_ITEM, "word",
     lambda live: setattr(live.schema, "root_segments", []), (PARTIAL, LIVE)),
    ("parse entries of the segment being parsed", READ_WORD, "abc",
     lambda live: setattr(live.show, "parse", [{"expressions": ["$meddle({value}) -> loud"],
                                                 "targets": {"loud": "loud"}}]),
     (SUCCESS, {"show": "abc", "loud": "ABC", "item": "word"}, "show.c_item")),
    ("format entries of the segment being formatted", WRITE_ITEM, "word",
     lambda live: setattr(live.item, "format", [{"expressions": ["x{item}"]}]), (SUCCESS, LIVE + "/abc/xword")),
    ("targets of the segment being parsed", READ_WORD, "abc",
     lambda live: setattr(live.show, "targets", {}), (SUCCESS, {"code": "ABC", "item": "word"}, "show.c_item")),
    ("children of the segment being parsed", READ_WORD, "abc",
     lambda live: setattr(live.show, "branches", {}), (PARTIAL, {"show": "abc", "code": "ABC"}, "show")),
    ("children of the level being formatted", WRITE_ITEM, "word",
     lambda live: setattr(live.show, "branches", {}), (PARTIAL, LIVE + "/abc")),
    ("switch branches while the walk loops over them", WRITE_REEL, "x",
     lambda live: setattr(live.kind, "branches", {"game": live.kind.branches["game"]}), (PARTIAL, LIVE)),
    ("partitions of the segment being formatted", WRITE_PARTS, "x",
     lambda live: setattr(live.parts, "partitions", []), (PARTIAL, LIVE)),
    ("name of the segment being parsed", READ_WORD, "abc",
     lambda live: setattr(live.show, "name", "renamed"), (SUCCESS, WORD_CONTEXT, "renamed.c_item")),
    ("pattern of a segment below", READ_WORD, "abc",
     lambda live: setattr(live.item, "pattern", "(wo)rd"),
     (SUCCESS, {"show": "abc", "code": "ABC", "item": "wo"}, "show.c_item")),
    ("endpoint of the segment being formatted", WRITE_ITEM, "word",
     lambda live: setattr(live.item, "endpoint", "elsewhere"), (PARTIAL, LIVE)),
    ("children of the level being formatted, swapped for alike ones", WRITE_ITEM, "word",
     lambda live: setattr(live.show, "branches", {"": [segment("a_fixed", "fixed"), live.kind, live.item]}),
     (SUCCESS, LIVE + "/abc/word")),
]


class ResolutionEditTest(unittest.TestCase):
    def test_edits_made_by_a_functor_mid_walk(self):
        for name, request, at, edit, after in RESOLUTION_EDITS:
            with self.subTest(name):
                live = LiveSchema()
                before = request(live.resolver)
                live.meddle.edits[at] = lambda: edit(live)
                during = request(live.resolver)
                self.assertEqual(live.meddle.edits, {}, "the walk never reached the edit")
                # A failed answer may say where it stopped either way.
                self.assertIn(during[:2], [before[:2], after[:2]])
                self.assertEqual(request(live.resolver), after)
                self.assertEqual(request(GenericResolver(config_id=live.config)), after)

    def test_replaced_config_reaches_the_next_functor_call(self):
        live = LiveSchema()
        live.meddle.edits["abc"] = lambda: setattr(live.schema, "config", TarvoConfig(global_variables={"g": "1"}))
        self.assertEqual(READ_WORD(live.resolver), (SUCCESS, WORD_CONTEXT, "show.c_item"))
        del live.meddle.variables[:]
        self.assertEqual(READ_WORD(live.resolver), (SUCCESS, WORD_CONTEXT, "show.c_item"))
        self.assertEqual(live.meddle.variables, [{"g": "1"}])

    def test_replaced_info_is_read_back_and_resolution_goes_on(self):
        # Resolution reads the description the registry found, not the
        # built schema's copy of it, so only the copy changes.
        live = LiveSchema()
        info = TarvoSchemaInfo()
        info.uid = "renamed"
        info.endpoints = {"item": ["show", "c_item"]}
        held = live.schema.info
        live.meddle.edits["abc"] = lambda: setattr(live.schema, "info", info)
        self.assertEqual(READ_WORD(live.resolver), (SUCCESS, WORD_CONTEXT, "show.c_item"))
        self.assertEqual((held.uid, held.endpoints), ("renamed", {"item": ["show", "c_item"]}))
        self.assertEqual(READ_WORD(live.resolver), (SUCCESS, WORD_CONTEXT, "show.c_item"))

    def test_an_edit_made_twice_in_one_walk(self):
        # The first retired list is still read when the second edit retires
        # the list that replaced it.
        live = LiveSchema()
        live.meddle.edits["abc"] = lambda: setattr(live.schema, "root_segments", [live.show])
        live.meddle.edits["word"] = lambda: setattr(live.schema, "root_segments", [])
        self.assertEqual(READ_WORD(live.resolver), (SUCCESS, WORD_CONTEXT, "show.c_item"))
        self.assertEqual(WRITE_ITEM(live.resolver), (SUCCESS, LIVE + "/abc/word"))
        self.assertEqual(WRITE_ITEM(live.resolver), (PARTIAL, LIVE))

    def test_edits_from_a_resolution_nested_in_the_functor(self):
        # The inner resolution ends, and lets go of what it needed, while
        # the outer one still reads what the edit replaced.
        live = LiveSchema()
        item = live.item

        def resolve_and_edit():
            self.assertEqual(WRITE_ITEM(live.resolver), (SUCCESS, LIVE + "/abc/word"))
            live.schema.root_segments = []
            item.format = [{"expressions": ["x{item}"]}]

        live.meddle.edits["abc"] = resolve_and_edit
        self.assertEqual(READ_WORD(live.resolver), (SUCCESS, WORD_CONTEXT, "show.c_item"))
        self.assertEqual(READ_WORD(live.resolver), (PARTIAL, {}, None))


# (what is edited, the edit of the graph, the context or the config, what the
# next evaluation answers: whether it succeeded, its outputs and the variables
# the functor got)
GRAPH_EDITS = [
    ("the expressions emptied", lambda graph, context, config: setattr(graph, "expressions", []),
     (True, {}, [])),
    # The connection to the second expression is left dangling.
    ("the expressions cut to the first",
     lambda graph, context, config: setattr(graph, "expressions", graph.expressions[:1]), (False, {}, [])),
    # The second expression no longer reads the first one's output.
    ("the connections emptied", lambda graph, context, config: setattr(graph, "connections", {}),
     (True, {"loud": "ABC", "louder": "{LOUD}"}, [{}, {}])),
    ("the context replaced", lambda graph, context, config: setattr(context, "context", {"name": "xyz"}),
     (True, {"loud": "XYZ", "louder": "XYZ"}, [{}, {}])),
    ("the variables replaced", lambda graph, context, config: setattr(context, "variables", {"v": "1"}),
     (True, {"loud": "ABC", "louder": "ABC"}, [{"v": "1"}, {"v": "1"}])),
    ("the config's variables replaced",
     lambda graph, context, config: setattr(config, "global_variables", {"g": "1"}),
     (True, {"loud": "ABC", "louder": "ABC"}, [{"g": "1"}, {"g": "1"}])),
]


class GraphEditTest(unittest.TestCase):
    def setUp(self):
        self.meddle = Meddle()
        self.registry = Registry()
        self.registry.register_functor(MEDDLE, self.meddle)
        self.evaluator = ExpressionEvaluator(self.registry)

    def evaluate(self, graph, context, config):
        self.meddle.variables = []
        result = self.evaluator.evaluate_graph(graph, context, config)
        return result.success, {name: value.value for name, value in result.outputs.items()}, self.meddle.variables

    def test_edits_made_by_a_functor_mid_evaluation(self):
        for name, edit, after in GRAPH_EDITS:
            with self.subTest(name):
                graph = ExpressionParser(self.registry).parse_expressions(
                    ["$meddle({name}) -> loud", "$meddle({loud}) -> louder"])
                context = FunctorContext(context={"name": "abc"})
                config = TarvoConfig()
                before = self.evaluate(graph, context, config)
                self.assertEqual(before, (True, {"loud": "ABC", "louder": "ABC"}, [{}, {}]))
                self.meddle.edits["abc"] = lambda: edit(graph, context, config)
                during = self.evaluate(graph, context, config)
                self.assertEqual(self.meddle.edits, {}, "the evaluation never reached the edit")
                self.assertEqual(during[:2], before[:2])
                self.assertEqual(self.evaluate(graph, context, config), after)

    def test_expression_taken_out_keeps_its_inputs(self):
        # Objects read from the graph's expressions before the edit hold
        # their own copies afterwards, down to the inputs of an expression.
        graph = ExpressionParser(self.registry).parse_expressions(["$meddle({name}) -> loud"])
        expression = graph.expressions[0]
        first_input = expression.inputs[0]
        mode = expression.mode
        self.meddle.edits["abc"] = lambda: setattr(graph, "expressions", [])
        self.evaluate(graph, FunctorContext(context={"name": "abc"}), TarvoConfig())
        gc.collect()
        self.assertEqual((first_input.raw, str(mode)), ("{name}", "ExpressionMode.Parse"))
        first_input.raw = "{other}"
        self.assertEqual(expression.inputs[0].raw, "{other}")
        self.assertEqual(graph.expressions, [])


if __name__ == "__main__":
    unittest.main()
