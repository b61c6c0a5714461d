"""Configuration, parse options and resolution result records."""

import types
import unittest

from tarvo import (Box, ResolverStatus, TarvoConfig, TarvoContextResolve, TarvoParseOptions,
                   TarvoPathResolve, TarvoResolveMatch)

CAST_ERROR_START = "Unable to cast Python instance of type "


class ParseOptionsTest(unittest.TestCase):
    def test_defaults(self):
        options = TarvoParseOptions()
        self.assertEqual((options.allow_partial, options.include_deprecated,
                          options.max_backtrack_iterations, options.verbosity), (True, False, 10, 0))
        ignored = TarvoParseOptions(config_id="x", options=None, anything=1)
        self.assertEqual((ignored.allow_partial, ignored.max_backtrack_iterations), (True, 10))

    def test_accepted_values(self):
        cases = [
            ({"allow_partial": 0}, "allow_partial", False),
            ({"allow_partial": None}, "allow_partial", False),
            ({"include_deprecated": 2.5}, "include_deprecated", True),
            ({"verbosity": True}, "verbosity", 1),
            ({"max_backtrack_iterations": 2 ** 31 - 1}, "max_backtrack_iterations", 2 ** 31 - 1),
        ]
        for kwargs, name, expected in cases:
            with self.subTest(kwargs=kwargs):
                self.assertEqual(getattr(TarvoParseOptions(**kwargs), name), expected)
        for kwargs in [{"endpoint": "shot"}, {"endpoint": ("a", "b")}, {"endpoint": []},
                       {"schema": None}, {"segment_limit": 3}, {"segment_limit": (1, -1)},
                       {"segment_limit": (1, 2, 3)}, {"segment_limit": None},
                       {"placeholders": {"shot": "####"}}, {"placeholders": None}]:
            with self.subTest(kwargs=kwargs):
                TarvoParseOptions(**kwargs)

    def test_cast_errors_name_the_type(self):
        cases = [
            ({"max_backtrack_iterations": 1.5}, "<class 'float'>"),
            ({"max_backtrack_iterations": "10"}, "<class 'str'>"),
            ({"max_backtrack_iterations": 2 ** 31}, "<class 'int'>"),
            ({"allow_partial": "yes"}, "<class 'str'>"),
            ({"endpoint": b"shot"}, "<class 'bytes'>"),
            ({"endpoint": 5}, "<class 'int'>"),
            ({"schema": {"a": 1}}, "<class 'dict'>"),
            ({"segment_limit": [2, 5]}, "<class 'list'>"),
            ({"placeholders": {"shot": 1}}, "<class 'dict'>"),
            ({"placeholders": Box(shot="x")}, "<class 'tarvo.Box'>"),
            # Only a dict is a mapping and only a sequence is a list, whatever
            # else the binding library's version would read as one.
            ({"placeholders": types.MappingProxyType({"shot": "x"})}, "<class 'mappingproxy'>"),
            ({"endpoint": {"shot"}}, "<class 'set'>"),
            ({"endpoint": (name for name in ["shot"])}, "<class 'generator'>"),
            ({"schema": {"a": 1}.keys()}, "<class 'dict_keys'>"),
            ({"schema": map(str, "ab")}, "<class 'map'>"),
            ({"include_deprecated": "x", "verbosity": "y"}, "<class 'str'>"),
        ]
        for kwargs, type_text in cases:
            with self.subTest(kwargs=kwargs):
                with self.assertRaises(RuntimeError) as raised:
                    TarvoParseOptions(**kwargs)
                self.assertTrue(str(raised.exception).startswith(CAST_ERROR_START + type_text),
                                str(raised.exception))

    def test_short_segment_limit_tuple(self):
        with self.assertRaises(IndexError):
            TarvoParseOptions(segment_limit=(1,))

    def test_properties(self):
        options = TarvoParseOptions()
        options.allow_partial = 0
        options.verbosity = 3
        self.assertEqual((options.allow_partial, options.verbosity), (False, 3))
        with self.assertRaises(TypeError):
            options.allow_partial = "no"
        with self.assertRaises(TypeError):
            options.max_backtrack_iterations = 1.5
        with self.assertRaises(TypeError):
            TarvoParseOptions(True)
        with self.assertRaises(AttributeError):
            options.endpoint


class ConfigTest(unittest.TestCase):
    def test_defaults(self):
        for config in [TarvoConfig(), TarvoConfig(**{})]:
            self.assertEqual(config.global_variables, {})
            self.assertEqual(config.functor_variables, {})
            self.assertEqual(config.placeholder_variables, {})
            self.assertFalse(config.case_sensitive)

    def test_maps_are_read_as_copies_and_written_whole(self):
        config = TarvoConfig(global_variables={"a": 1}, case_sensitive=1)
        self.assertTrue(config.case_sensitive)
        variables = config.global_variables
        self.assertIsInstance(variables, Box)
        variables.b = 2
        self.assertEqual(config.global_variables, {"a": 1})
        config.functor_variables = [("uid", {"k": "v"})]
        self.assertEqual(config.functor_variables, {"uid": {"k": "v"}})
        config.functor_variables = {"other": 1}
        self.assertEqual(config.functor_variables, {"other": 1})

    def test_failures(self):
        config = TarvoConfig(placeholder_variables={"p": "x"})
        with self.assertRaises(TypeError):
            config.placeholder_variables = None
        with self.assertRaises(RuntimeError):
            config.placeholder_variables = {"p": (1,)}
        self.assertEqual(config.placeholder_variables, {"p": "x"})
        with self.assertRaises(TypeError):
            TarvoConfig(global_variables=None)
        with self.assertRaises(TypeError):
            TarvoConfig({"a": 1})
        with self.assertRaises(TypeError):
            config.case_sensitive = "yes"
        with self.assertRaises(RuntimeError):
            TarvoConfig(case_sensitive="yes")


class ResultRecordsTest(unittest.TestCase):
    def test_defaults(self):
        for result in [TarvoContextResolve(), TarvoPathResolve(), TarvoResolveMatch()]:
            with self.subTest(record=type(result).__name__):
                self.assertEqual(result.status, ResolverStatus.NONE)
                self.assertIsNone(result.resolved_path)
                self.assertIsNone(result.schema_uid)
                self.assertEqual(result.context, Box())
                self.assertIs(result.used_deprecated_traversal, False)
        self.assertEqual(TarvoPathResolve().missing_context, [])
        self.assertEqual(TarvoContextResolve().matches, [])
        self.assertIsNone(TarvoPathResolve().furthest_segment)

    def test_effective_matches(self):
        cases = [
            ({"resolved_path": "/a"}, 1),
            ({"resolved_path": ""}, 1),
            ({"schema_endpoint": "shot"}, 1),
            ({"source_path": "/a"}, 0),
            ({"unresolved_path": "/a"}, 0),
            ({"schema_endpoint_path": "a.b"}, 0),
            ({"status": ResolverStatus.ERROR, "schema_uid": "s"}, 0),
            ({"status": ResolverStatus.ERROR | ResolverStatus.PARTIAL, "schema_uid": "s"}, 1),
        ]
        for kwargs, count in cases:
            with self.subTest(kwargs=kwargs):
                self.assertEqual(len(TarvoContextResolve(**kwargs).matches), count)

    def test_synthesised_context_match(self):
        result = TarvoContextResolve(status=ResolverStatus.PARTIAL, source_path="/s", resolved_path="/s/a",
                                     unresolved_path="b", context={"k": 1}, schema_uid="uid",
                                     used_deprecated_traversal=1)
        (match,) = result.matches
        self.assertIsInstance(match, TarvoResolveMatch)
        self.assertEqual(match.status, ResolverStatus.PARTIAL)
        self.assertEqual((match.source_path, match.resolved_path, match.unresolved_path),
                         ("/s", "/s/a", "b"))
        self.assertEqual(match.context, {"k": 1})
        self.assertTrue(match.used_deprecated_traversal)

    def test_synthesised_path_match(self):
        result = TarvoPathResolve(status=ResolverStatus.SUCCESS, resolved_path="/p", schema_uid="uid",
                                  context={"k": 1}, missing_context=("a", "b"), furthest_segment="seg")
        self.assertEqual(result.missing_context, ["a", "b"])
        (match,) = result.matches
        self.assertEqual((match.status, match.schema_uid, match.resolved_path),
                         (ResolverStatus.SUCCESS, "uid", "/p"))
        self.assertEqual(match.context, {"k": 1})
        self.assertIsNone(match.source_path)
        self.assertIsNone(match.unresolved_path)

    def test_reads_are_copies(self):
        result = TarvoContextResolve(context={"a": {"b": 1}}, resolved_path="/x")
        first, second = result.context, result.context
        self.assertIsNot(first, second)
        first.a = 2
        self.assertEqual(result.context, {"a": {"b": 1}})
        self.assertIsNot(result.matches[0], result.matches[0])

    def test_keyword_conversions(self):
        self.assertEqual(TarvoContextResolve(resolved_path=b"/bytes").resolved_path, "/bytes")
        self.assertFalse(TarvoContextResolve(used_deprecated_traversal=None).used_deprecated_traversal)
        self.assertTrue(TarvoContextResolve(used_deprecated_traversal=2).used_deprecated_traversal)
        self.assertEqual(TarvoContextResolve(matches=[1], other=2).matches, [])
        with self.assertRaises(UnicodeDecodeError):
            TarvoContextResolve(resolved_path=b"\xff").resolved_path

    def test_keyword_failures(self):
        cases = [
            (TarvoContextResolve, {"status": 1}, RuntimeError),
            (TarvoContextResolve, {"status": None}, TypeError),
            (TarvoContextResolve, {"used_deprecated_traversal": "x"}, RuntimeError),
            (TarvoContextResolve, {"schema_uid": 5}, RuntimeError),
            (TarvoContextResolve, {"context": 5}, TypeError),
            (TarvoPathResolve, {"missing_context": "a"}, RuntimeError),
            (TarvoPathResolve, {"missing_context": None}, RuntimeError),
        ]
        for record, kwargs, error in cases:
            with self.subTest(record=record.__name__, kwargs=kwargs):
                with self.assertRaises(error):
                    record(**kwargs)
        with self.assertRaises(TypeError):
            TarvoResolveMatch(status=ResolverStatus.SUCCESS)
        with self.assertRaises(TypeError):
            TarvoContextResolve("positional")

    def test_properties_are_read_only(self):
        result = TarvoContextResolve()
        with self.assertRaises(AttributeError):
            result.status = ResolverStatus.SUCCESS
        with self.assertRaises(AttributeError):
            result.anything = 1

    def test_getters_keep_their_declared_types_and_errors(self):
        declared = [
            (TarvoContextResolve, "status", "-> tarvo.ResolverStatus"),
            (TarvoContextResolve, "context", "-> tarvo.Box"),
            (TarvoContextResolve, "resolved_path", "-> object"),
            (TarvoContextResolve, "matches", "-> List[tarvo.TarvoResolveMatch]"),
            (TarvoPathResolve, "missing_context", "-> List[str]"),
            (TarvoResolveMatch, "used_deprecated_traversal", "-> bool"),
        ]
        for cls, name, annotation in declared:
            with self.subTest(cls=cls.__name__, name=name):
                getter = getattr(cls, name).fget
                # The binding library writes the list type as List[...] (2.10) or list[...] (3.x).
                self.assertIn(annotation, getter.__doc__.replace("-> list[", "-> List["))
                with self.assertRaises(TypeError):
                    getter(5)
                with self.assertRaises(TypeError):
                    getter(TarvoPathResolve() if cls is not TarvoPathResolve else TarvoContextResolve())

    def test_records_of_subclasses_are_read(self):
        class Derived(TarvoContextResolve):
            pass

        derived = Derived(status=ResolverStatus.SUCCESS, resolved_path="/d", context={"k": 1})
        self.assertEqual((derived.status, derived.resolved_path, derived.context),
                         (ResolverStatus.SUCCESS, "/d", {"k": 1}))
        self.assertEqual(derived.matches[0].resolved_path, "/d")


if __name__ == "__main__":
    unittest.main()
