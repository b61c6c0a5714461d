"""Records of a functor call: values, outputs, context, results and resource descriptions."""

import unittest

from tarvo import (Box, ExternalResource, FormatResult, FunctorContext, FunctorOutput, Language,
                   ParseResult, ResolvedValue, TarvoFunctorInfo)

from cast_errors import assert_cast_error


class Truthy:
    """Has a numeric truth value without being a number."""

    def __bool__(self):
        return True


class ClassShapeTest(unittest.TestCase):
    def test_docstrings_and_no_instance_dict(self):
        cases = [
            (ResolvedValue, "Resolved output value that may carry ambiguity information."),
            (FunctorOutput, "Named functor output channel and its valid option set."),
            (FunctorContext, "Context passed to functor parse and format operations."),
            (ParseResult, "Output of a functor parse operation."),
            (FormatResult, "Output of a functor format operation."),
            (ExternalResource, None),
            (TarvoFunctorInfo, None),
        ]
        for cls, doc in cases:
            with self.subTest(cls=cls.__name__):
                self.assertEqual(cls.__doc__, doc)
                record = cls()
                with self.assertRaises(AttributeError):
                    record.unknown = 1
                self.assertNotEqual(record, cls())
                self.assertTrue(issubclass(cls, object))

    def test_only_functor_output_has_its_own_repr(self):
        self.assertEqual(repr(FunctorOutput("x")), "FunctorOutput(name='x')")
        self.assertEqual(repr(FunctorOutput(name="it's", options=["?"])), "FunctorOutput(name='it's')")
        for cls in [ResolvedValue, FunctorContext, ParseResult, FormatResult, ExternalResource]:
            with self.subTest(cls=cls.__name__):
                self.assertTrue(repr(cls()).startswith("<tarvo." + cls.__name__ + " object at "))


class ResolvedValueTest(unittest.TestCase):
    def test_construction(self):
        self.assertIsNone(ResolvedValue().value)
        self.assertFalse(ResolvedValue().is_ambiguous)
        self.assertIsNone(ResolvedValue(None).value)
        self.assertIs(ResolvedValue("x", is_ambiguous=1).is_ambiguous, True)
        self.assertIs(ResolvedValue(is_ambiguous=None).is_ambiguous, False)
        with self.assertRaises(TypeError):
            ResolvedValue("x", "yes")

    def test_context_value_is_a_copy(self):
        resolved = ResolvedValue({"a": 1})
        box = resolved.value
        self.assertIsInstance(box, Box)
        self.assertEqual(box.a, 1)
        box.a = 2
        self.assertEqual(resolved.value.a, 1)

    def test_value_property(self):
        resolved = ResolvedValue(1)
        for value, expected in [([1, "a"], [1, "a"]), (True, True), (None, None), (b"ab", "ab")]:
            with self.subTest(value=value):
                resolved.value = value
                self.assertEqual(resolved.value, expected)
        with self.assertRaises(RuntimeError):
            resolved.value = (1, 2)
        self.assertEqual(resolved.value, "ab")
        resolved.is_ambiguous = 2.0 - 1.0
        self.assertIs(resolved.is_ambiguous, True)
        with self.assertRaises(TypeError):
            resolved.is_ambiguous = "yes"


class FunctorOutputTest(unittest.TestCase):
    def test_construction(self):
        self.assertEqual((FunctorOutput().name, FunctorOutput().options), ("", []))
        self.assertEqual(FunctorOutput("x").options, [])
        self.assertEqual(FunctorOutput("x", ("?", "0")).options, ["?", "0"])
        self.assertEqual(FunctorOutput(name=b"raw").name, "raw")
        for args, kwargs in [(("x", "?"), {}), ((), {"options": ["?"]}), ((1,), {}), (("x", {"?"}), {}),
                             (("x", (option for option in ["?"])), {}), (("x", {"?": 1}.keys()), {})]:
            with self.subTest(args=args, kwargs=kwargs):
                with self.assertRaises(TypeError):
                    FunctorOutput(*args, **kwargs)

    def test_options_read_is_a_copy(self):
        output = FunctorOutput("x", ["?"])
        output.options.append("+")
        self.assertEqual(output.options, ["?"])
        output.options = ["+", "-1"]
        self.assertEqual(output.options, ["+", "-1"])
        with self.assertRaises(TypeError):
            output.options = "?"
        self.assertEqual(output.options, ["+", "-1"])

    def test_undecodable_name(self):
        output = FunctorOutput(b"\xff")
        for read in [lambda: output.name, lambda: repr(output)]:
            with self.assertRaises(UnicodeDecodeError):
                read()


class FunctorContextTest(unittest.TestCase):
    def test_defaults(self):
        for context in [FunctorContext(), FunctorContext(None), FunctorContext(context=None, variables=None)]:
            with self.subTest(context=context):
                self.assertEqual(context.context, {})
                self.assertEqual(context.variables, {})
                self.assertIsInstance(context.context, Box)
                self.assertEqual((context.parent, context.segment), ("", ""))

    def test_context_forms(self):
        cases = [
            ([("a", 1)], {"a": 1}),
            (Box(a=1), {"a": 1}),
            ({"n": {"m": "x"}}, {"n": {"m": "x"}}),
        ]
        for given, expected in cases:
            with self.subTest(given=given):
                context = FunctorContext(given, "p", "s", given)
                self.assertEqual(context.context, expected)
                self.assertEqual(context.variables, expected)
                self.assertEqual((context.parent, context.segment), ("p", "s"))
        self.assertIsInstance(FunctorContext({"n": {"m": 1}}).context.n, Box)

    def test_context_property_copies(self):
        source = Box(a=1)
        context = FunctorContext()
        context.context = source
        source.a = 2
        self.assertEqual(context.context.a, 1)
        read = context.variables
        read.x = 1
        self.assertEqual(context.variables, {})
        with self.assertRaises(TypeError):
            context.context = None
        with self.assertRaises(TypeError):
            FunctorContext(parent=1)

    def test_failed_write_keeps_the_old_context(self):
        context = FunctorContext({"a": 1})
        for value in [{"b": 1, "c": (1,)}, {"b": 1, 2: "x"}, [("b", 1), ("c", {1})]]:
            with self.subTest(value=value):
                with self.assertRaises(RuntimeError):
                    context.context = value
                self.assertEqual(context.context, {"a": 1})

    def test_self_containing_context_raises_recursion_error(self):
        looped = {}
        looped["self"] = looped
        with self.assertRaises(RecursionError):
            FunctorContext(looped)
        context = FunctorContext()
        with self.assertRaises(RecursionError):
            context.variables = {"a": [looped]}


class ParseResultTest(unittest.TestCase):
    def test_defaults_and_keywords(self):
        result = ParseResult()
        self.assertEqual((result.success, result.message, result.outputs), (False, "", {}))
        self.assertIs(ParseResult(success=None).success, False)
        self.assertIs(ParseResult(success=Truthy()).success, True)
        self.assertEqual(ParseResult(message="m", unknown=object()).message, "m")
        with self.assertRaises(TypeError):
            ParseResult(True)

    def test_outputs_are_ordered_copies(self):
        result = ParseResult(success=True, outputs={"b": ResolvedValue(2), "a": ResolvedValue(1, True)})
        outputs = result.outputs
        self.assertEqual(list(outputs), ["a", "b"])
        self.assertEqual((outputs["a"].value, outputs["a"].is_ambiguous), (1, True))
        outputs["a"].is_ambiguous = False
        outputs["c"] = ResolvedValue()
        self.assertEqual(list(result.outputs), ["a", "b"])
        self.assertIs(result.outputs["a"].is_ambiguous, True)
        with self.assertRaises(AttributeError):
            result.outputs = {}

    def test_outputs_forms(self):
        pairs = ParseResult(outputs=[("x", ResolvedValue("v"))])
        self.assertEqual(pairs.outputs["x"].value, "v")
        self.assertEqual(list(ParseResult(outputs={b"k": ResolvedValue()}).outputs), ["k"])

    def test_failures(self):
        cases = [
            ({"success": "yes"}, RuntimeError),
            ({"message": None}, RuntimeError),
            ({"outputs": {"a": "text"}}, RuntimeError),
            ({"outputs": {"a": None}}, TypeError),
            ({"outputs": {1: ResolvedValue()}}, RuntimeError),
            ({"outputs": 5}, TypeError),
            ({"outputs": ["ab", "cde"]}, ValueError),
        ]
        for kwargs, error in cases:
            with self.subTest(kwargs=kwargs):
                with self.assertRaises(error):
                    ParseResult(**kwargs)

    def test_property_writes(self):
        result = ParseResult()
        result.success = 1
        result.message = bytearray(b"done")
        self.assertEqual((result.success, result.message), (True, "done"))
        for name, value in [("success", "yes"), ("message", None)]:
            with self.subTest(name=name):
                with self.assertRaises(TypeError):
                    setattr(result, name, value)


class FormatResultTest(unittest.TestCase):
    def test_keywords(self):
        result = FormatResult(success=True, message="ok", output="a_b", matches=("a", "b"))
        self.assertEqual((result.success, result.message, result.output, result.matches),
                         (True, "ok", "a_b", ["a", "b"]))
        default = FormatResult()
        self.assertEqual((default.success, default.message, default.output, default.matches),
                         (False, "", "", []))

    def test_keyword_failures(self):
        cases = [({"matches": "ab"}, "<class 'str'>"), ({"matches": 3}, "<class 'int'>"),
                 ({"message": None}, "<class 'NoneType'>"), ({"output": 1.5}, "<class 'float'>"),
                 ({"matches": ["a", 1]}, "<class 'list'>")]
        for kwargs, type_text in cases:
            with self.subTest(kwargs=kwargs):
                assert_cast_error(self, lambda: FormatResult(**kwargs), type_text)

    def test_matches_read_is_a_copy(self):
        result = FormatResult(matches=["a"])
        result.matches.append("b")
        self.assertEqual(result.matches, ["a"])
        with self.assertRaises(TypeError):
            result.matches = ["a", 1]
        self.assertEqual(result.matches, ["a"])


class ResourceTest(unittest.TestCase):
    def test_defaults(self):
        resource = ExternalResource()
        self.assertEqual((resource.uid, resource.name, resource.module, resource.package), ("", "", "", ""))
        self.assertEqual(resource.language, Language.Other)

    def test_keywords(self):
        resource = ExternalResource(uid="u", name="n", module="m", language=Language.Python, package="p")
        self.assertEqual((resource.uid, resource.name, resource.module, resource.language, resource.package),
                         ("u", "n", "m", Language.Python, "p"))
        assert_cast_error(self, lambda: ExternalResource(language=0), "<class 'int'>")
        assert_cast_error(self, lambda: ExternalResource(uid=1, language=0), "<class 'int'>")
        with self.assertRaises(TypeError):
            ExternalResource(language=None)
        with self.assertRaises(TypeError):
            ExternalResource("u")

    def test_language_refers_into_the_record(self):
        resource = ExternalResource()
        language = resource.language
        resource.language = Language.Python
        self.assertEqual(language, Language.Python)
        del resource
        self.assertEqual(language, Language.Python)
        for value in [0, None, "Python"]:
            with self.subTest(value=value):
                with self.assertRaises(TypeError):
                    ExternalResource().language = value

    def test_functor_info(self):
        info = TarvoFunctorInfo(uid="u", aliases=("a", "b"))
        self.assertIsInstance(info, ExternalResource)
        self.assertEqual((info.uid, info.aliases, info.name, info.module, info.package),
                         ("u", ["a", "b"], "", "", ""))
        self.assertEqual(info.language, Language.Other)
        self.assertEqual(TarvoFunctorInfo().aliases, [])
        assert_cast_error(self, lambda: TarvoFunctorInfo(aliases="ab"), "<class 'str'>")
        info.language = Language.JavaScript
        self.assertEqual(info.language, Language.JavaScript)
        info.aliases.append("c")
        self.assertEqual(info.aliases, ["a", "b"])


if __name__ == "__main__":
    unittest.main()
