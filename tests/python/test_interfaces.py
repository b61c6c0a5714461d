"""IFunctor and ISegmenter from Python: the bound methods, and subclasses reached through the trampolines."""

import unittest

from tarvo import FormatResult, FunctorContext, FunctorOutput, ParseResult, ResolvedValue
from tarvo.interfaces import IFunctor, ISegmenter


class Recorder(IFunctor):
    """Answers with what it was given, so a test sees the arguments as Python received them."""

    def parse(self, inputs, outputs, context):
        self.received = (inputs, outputs, context)
        return ParseResult(success=True, message="parsed",
                           outputs={output.name: ResolvedValue(inputs[0]) for output in outputs})

    def format(self, inputs, context):
        self.received = (inputs, context)
        return FormatResult(success=True, message="formatted", output="|".join(map(repr, inputs)))


# A subclass's own parse and format replace the bound methods for Python
# callers; the bound methods, called through the base class, convert the
# arguments and reach the subclass through the trampoline.
bound_parse = IFunctor.parse
bound_format = IFunctor.format


class FunctorInterfaceTest(unittest.TestCase):
    def test_inputs_reach_the_override_by_kind(self):
        functor = Recorder()
        result = bound_format(functor, [None, True, 3, 2.5, "a", b"b"], FunctorContext())
        inputs, _ = functor.received
        self.assertEqual(inputs, ["", True, 3, 2.5, "a", "b"])
        self.assertEqual([type(value) for value in inputs], [str, bool, int, float, str, str])
        self.assertTrue(result.success)
        self.assertEqual(result.output, "''|True|3|2.5|'a'|'b'")

    def test_parse_hands_over_copies_and_returns_the_result(self):
        functor = Recorder()
        outputs = [FunctorOutput("first", ["?"]), FunctorOutput("second")]
        context = FunctorContext(context={"shot": 10}, parent="/root", segment="sh010", variables={"v": "x"})
        result = bound_parse(functor, ["value"], outputs, context)
        self.assertEqual((result.success, result.message), (True, "parsed"))
        self.assertEqual({name: value.value for name, value in result.outputs.items()},
                         {"first": "value", "second": "value"})
        received_inputs, received_outputs, received_context = functor.received
        self.assertEqual([(output.name, output.options) for output in received_outputs],
                         [("first", ["?"]), ("second", [])])
        self.assertEqual((received_context.parent, received_context.segment), ("/root", "sh010"))
        self.assertEqual(received_context.context["shot"], 10)
        self.assertEqual(received_context.variables["v"], "x")
        # The override saw copies: changing them leaves the caller's records alone.
        received_outputs[0].name = "changed"
        received_context.parent = "changed"
        self.assertEqual((outputs[0].name, context.parent), ("first", "/root"))

    def test_refused_arguments(self):
        functor = Recorder()
        context = FunctorContext()
        cases = [
            (lambda: bound_parse(functor, ("a",), [], context), TypeError),
            (lambda: bound_parse(functor, ["a"], ["not an output"], context), TypeError),
            (lambda: bound_parse(functor, ["a"], [], None), TypeError),
            (lambda: bound_format(functor, ["a"]), TypeError),
            (lambda: bound_format(functor, [2 ** 40], context), RuntimeError),
            (lambda: bound_format(functor, [{"a": 1}], context), RuntimeError),
        ]
        for index, (call, error) in enumerate(cases):
            with self.subTest(case=index):
                with self.assertRaises(error):
                    call()

    def test_missing_operations_raise_the_pure_virtual_error(self):
        class OnlyParse(IFunctor):
            def parse(self, inputs, outputs, context):
                return ParseResult(success=True)

        class CallsBase(IFunctor):
            def parse(self, inputs, outputs, context):
                return IFunctor.parse(self, inputs, outputs, context)

        cases = [
            (lambda: OnlyParse().format([], FunctorContext()), 'Tried to call pure virtual function "IFunctor::format"'),
            (lambda: IFunctor().parse([], [], FunctorContext()), 'Tried to call pure virtual function "IFunctor::parse"'),
            (lambda: IFunctor().format([], FunctorContext()), 'Tried to call pure virtual function "IFunctor::format"'),
            (lambda: bound_parse(CallsBase(), [], [], FunctorContext()), 'Tried to call pure virtual function "IFunctor::parse"'),
        ]
        self.assertTrue(bound_parse(OnlyParse(), [], [], FunctorContext()).success)
        for index, (call, message) in enumerate(cases):
            with self.subTest(case=index):
                with self.assertRaises(RuntimeError) as raised:
                    call()
                self.assertEqual(str(raised.exception), message)

    def test_override_errors_come_back_as_themselves(self):
        error = ValueError("no parse today")

        class Raising(IFunctor):
            def parse(self, inputs, outputs, context):
                raise error

            def format(self, inputs, context):
                return "not a FormatResult"

        with self.assertRaises(ValueError) as raised:
            bound_parse(Raising(), [], [], FunctorContext())
        self.assertIs(raised.exception, error)
        with self.assertRaises(RuntimeError) as raised:
            bound_format(Raising(), [], FunctorContext())
        self.assertIn("<class 'str'>", str(raised.exception))

    def test_method_is_looked_up_at_each_call(self):
        class Late(IFunctor):
            pass

        functor = Late()
        with self.assertRaises(RuntimeError):
            bound_format(functor, ["x"], FunctorContext())
        Late.format = lambda self, inputs, context: FormatResult(success=True, message="added later")
        self.assertEqual(bound_format(functor, ["x"], FunctorContext()).message, "added later")
        functor.format = lambda inputs, context: FormatResult(success=True, message="on the object")
        self.assertEqual(bound_format(functor, ["x"], FunctorContext()).message, "on the object")

    def test_init_must_reach_the_base(self):
        class Forgetful(IFunctor):
            def __init__(self):
                pass

        with self.assertRaises(TypeError):
            Forgetful()


class SegmenterInterfaceTest(unittest.TestCase):
    def test_core_names_reach_the_override(self):
        class Slashes(ISegmenter):
            def pathPattern(self):
                return b"/.*"

            def splitPath(self, root_path, path):
                return tuple(path[len(root_path):].strip("/").split("/"))

            def joinSegments(self, root_path, segments):
                return root_path + "/" + "/".join(segments)

            def matchesRoot(self, root_path, path):
                return 1 if path.startswith(root_path) else None

        segmenter = Slashes()
        self.assertEqual(segmenter.path_pattern(), "/.*")
        self.assertEqual(segmenter.split_path("/root", "/root/a/b"), ["a", "b"])
        self.assertEqual(segmenter.split_path(root_path=b"/root", path=bytearray(b"/root/c")), ["c"])
        self.assertEqual(segmenter.join_segments("/root", ("a", "b")), "/root/a/b")
        self.assertIs(segmenter.matches_root("/root", "/root/a"), True)
        self.assertIs(segmenter.matches_root("/root", "/else"), False)

    def test_python_names_replace_the_bound_method(self):
        class Direct(ISegmenter):
            def split_path(self, root_path, path):
                return "direct"

        self.assertEqual(Direct().split_path(1, 2), "direct")

    def test_missing_operations_raise_the_pure_virtual_error(self):
        segmenter = ISegmenter()
        cases = [
            (segmenter.path_pattern, (), "pathPattern"),
            (segmenter.split_path, ("/a", "/a/b"), "splitPath"),
            (segmenter.join_segments, ("/a", ["b"]), "joinSegments"),
            (segmenter.matches_root, ("/a", "/a/b"), "matchesRoot"),
        ]
        for method, arguments, name in cases:
            with self.subTest(operation=name):
                with self.assertRaises(RuntimeError) as raised:
                    method(*arguments)
                self.assertEqual(str(raised.exception), f'Tried to call pure virtual function "ISegmenter::{name}"')

    def test_results_that_do_not_convert(self):
        class Wrong(ISegmenter):
            def pathPattern(self):
                return 5

            def splitPath(self, root_path, path):
                return "a text is no list"

            def joinSegments(self, root_path, segments):
                return None

            def matchesRoot(self, root_path, path):
                return [True]

        segmenter = Wrong()
        for call in [segmenter.path_pattern, lambda: segmenter.split_path("/a", "/a/b"),
                     lambda: segmenter.join_segments("/a", []), lambda: segmenter.matches_root("/a", "/a")]:
            with self.subTest(call=call):
                with self.assertRaises(RuntimeError) as raised:
                    call()
                self.assertIn("Unable to cast Python instance", str(raised.exception))

    def test_override_errors_come_back_as_themselves(self):
        error = KeyError("segment")

        class Raising(ISegmenter):
            def splitPath(self, root_path, path):
                raise error

        with self.assertRaises(KeyError) as raised:
            Raising().split_path("/a", "/a/b")
        self.assertIs(raised.exception, error)

    def test_refused_arguments(self):
        class Any(ISegmenter):
            def joinSegments(self, root_path, segments):
                return ""

        for call in [lambda: Any().join_segments("/a", "b"), lambda: Any().join_segments("/a"),
                     lambda: Any().join_segments(None, ["b"])]:
            with self.subTest(call=call):
                with self.assertRaises(TypeError):
                    call()


if __name__ == "__main__":
    unittest.main()
