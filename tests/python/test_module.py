"""Import of the module: layout, docstrings, top-level names, the JSON hook and the log level."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

import tarvo

SUBMODULE_DOCS = {
    "FunctorParams": "Functor output parameter constants",
    "interfaces": "Abstract interfaces",
    "resolvers": "Resolver implementations",
    "segmenters": "Segmenter implementations",
    "functors": "Functor implementations",
    "core": "Core components: Registry, ExpressionParser, etc.",
}


def run_python(executable, code):
    """Runs code in a fresh interpreter that finds the module as the tests do."""
    return subprocess.run([executable, "-c", code], capture_output=True, text=True,
                          env=dict(os.environ), timeout=60)


VALUE_CLASSES = ["Box", "PlaceholderValue", "TarvoConfig", "TarvoParseOptions", "ResolvedValue", "TarvoSchemaInfo",
                 "TarvoResolveMatch", "TarvoContextResolve", "TarvoPathResolve", "FunctorOutput", "FunctorContext",
                 "ParseResult", "FormatResult", "ExternalResource", "TarvoFunctorInfo", "ExpressionInput",
                 "TarvoExpression", "TarvoExpressionGraph", "Target", "TarvoSegment", "TarvoSchema"]

class ModuleLayoutTest(unittest.TestCase):
    def test_docstrings(self):
        self.assertEqual(tarvo.__doc__,
                         "Schema-driven path and URI resolver bindings for the Tarvo C++ core.")
        for name, doc in SUBMODULE_DOCS.items():
            with self.subTest(submodule=name):
                self.assertEqual(getattr(tarvo, name).__doc__, doc)

    def test_submodules_are_in_the_module_table(self):
        for name in SUBMODULE_DOCS:
            with self.subTest(submodule=name):
                self.assertIs(sys.modules["tarvo." + name], getattr(tarvo, name))
        from tarvo.resolvers import GenericResolver
        self.assertIs(GenericResolver, tarvo.resolvers.GenericResolver)

    def test_top_level_names_are_the_submodule_objects(self):
        self.assertIs(tarvo.GenericResolver, tarvo.resolvers.GenericResolver)
        self.assertIs(tarvo.set_verbosity, tarvo.resolvers.set_verbosity)
        self.assertEqual(tarvo.GenericResolver.__module__, "tarvo.resolvers")

    def test_value_classes_are_on_the_top_level(self):
        for name in VALUE_CLASSES + ["Verbosity", "SegmentFlags", "ResolverStatus", "ExpressionMode", "Language"]:
            with self.subTest(name=name):
                self.assertTrue(isinstance(getattr(tarvo, name), type))

    def test_value_classes_are_bound_in_order(self):
        bound = [name for name in vars(tarvo) if name in VALUE_CLASSES]
        self.assertEqual(bound, VALUE_CLASSES)
        self.assertTrue(issubclass(tarvo.TarvoFunctorInfo, tarvo.ExternalResource))

    def test_set_log_level_only_on_the_top_level(self):
        self.assertFalse(hasattr(tarvo.resolvers, "set_log_level"))
        self.assertEqual(tarvo.set_log_level.__doc__.strip().splitlines()[-1],
                         "Set the spdlog log level (debug/info/warn/error/off)")


class LogLevelTest(unittest.TestCase):
    def tearDown(self):
        tarvo.set_log_level("off")

    def test_level_names(self):
        for level in ["debug", "info", "warn", "error", "off",
                      "DEBUG", "warning", "trace", "critical", "err", ""]:
            with self.subTest(level=level):
                self.assertIsNone(tarvo.set_log_level(level))
        tarvo.set_log_level(level="info")
        tarvo.set_log_level(b"warn")

    def test_non_text_level(self):
        with self.assertRaises(TypeError):
            tarvo.set_log_level(5)


class JsonHookTest(unittest.TestCase):
    def test_saved_default_is_the_standard_one(self):
        self.assertTrue(hasattr(json.JSONEncoder, "_tarvo_box_default"))
        self.assertEqual(json.JSONEncoder._tarvo_box_default.__qualname__, "JSONEncoder.default")
        self.assertIsNot(json.JSONEncoder.default, json.JSONEncoder._tarvo_box_default)

    def test_box_encodes_as_its_dict(self):
        box = tarvo.Box(b=[1, {"c": "x"}], a={"n": 2.5})
        self.assertEqual(json.dumps(box), json.dumps(box.to_dict()))
        self.assertEqual(json.loads(json.dumps({"outer": [box]})),
                         {"outer": [{"a": {"n": 2.5}, "b": [1, {"c": "x"}]}]})

    def test_other_objects_reach_the_saved_default(self):
        with self.assertRaises(TypeError):
            json.dumps(tarvo.Box(p=tarvo.PlaceholderValue("x")))
        with self.assertRaises(TypeError):
            json.dumps(object())

    def test_own_default_and_subclass(self):
        self.assertEqual(json.dumps(tarvo.Box(a=1), default=lambda o: "own"), '"own"')

        class Encoder(json.JSONEncoder):
            def default(self, o):
                if isinstance(o, set):
                    return sorted(o)
                return super().default(o)

        self.assertEqual(json.dumps({"s": {2, 1}, "b": tarvo.Box(a=1)}, cls=Encoder),
                         '{"s": [1, 2], "b": {"a": 1}}')


class ModuleFileTest(unittest.TestCase):
    """The module file: its name, its place beside the core library, its run path and exports."""

    def test_file_and_neighbour(self):
        self.assertEqual(os.path.basename(tarvo.__file__), "tarvo.cpython-313-x86_64-linux-gnu.so")
        neighbours = os.listdir(os.path.dirname(tarvo.__file__))
        self.assertIn("libtarvo_core.so", neighbours)

    def test_run_path_is_relative_to_the_module(self):
        dynamic = subprocess.run(["readelf", "-d", tarvo.__file__], capture_output=True, text=True,
                                 check=True).stdout
        # Empty entries pad the run path so that installation can write the
        # installed module's longer one in place.
        paths = [path for line in dynamic.splitlines() if "(RUNPATH)" in line or "(RPATH)" in line
                 for path in line.split("[", 1)[1].rstrip("]").split(":") if path]
        self.assertEqual(paths[:1], ["$ORIGIN"])
        # Libraries the build links from outside the system's directories (as
        # the libc++ build does) are found where they lie; nothing of the build
        # tree itself is named.
        build_tree = os.path.dirname(os.path.dirname(os.path.realpath(tarvo.__file__)))
        self.assertEqual([path for path in paths[1:]
                          if os.path.commonpath([build_tree, os.path.realpath(path)]) == build_tree], [])

    def test_only_the_entry_point_and_shared_type_information_are_exported(self):
        listing = subprocess.run(["nm", "-D", "--defined-only", tarvo.__file__], capture_output=True,
                                 text=True, check=True).stdout
        symbols = [line.split()[-1] for line in listing.splitlines()]
        self.assertIn("PyInit_tarvo", symbols)
        # Type information is one object per type in the process, the core's
        # and the module's alike: libc++ compares it by address.
        self.assertEqual([symbol for symbol in symbols
                          if symbol != "PyInit_tarvo" and not symbol.startswith(("_ZTI", "_ZTS"))], [])


class ImportInFreshInterpreterTest(unittest.TestCase):
    def test_existing_guard_leaves_default_unchanged(self):
        result = run_python(sys.executable, "\n".join([
            "import json",
            "marker = object()",
            "json.JSONEncoder._tarvo_box_default = marker",
            "before = json.JSONEncoder.default",
            "import tarvo",
            "assert json.JSONEncoder.default is before",
            "assert json.JSONEncoder._tarvo_box_default is marker",
            "print('ok')",
        ]))
        self.assertEqual(result.stdout.strip(), "ok", result.stderr)

    def test_hook_saves_the_default_of_before_the_import(self):
        result = run_python(sys.executable, "\n".join([
            "import json",
            "before = json.JSONEncoder.default",
            "import tarvo",
            "assert json.JSONEncoder._tarvo_box_default is before",
            "print('ok')",
        ]))
        self.assertEqual(result.stdout.strip(), "ok", result.stderr)

    @unittest.skipUnless(os.environ.get("TARVO_TEST_OTHER_PYTHON"), "no CPython 3.12 at hand")
    def test_other_interpreter_version_refuses_the_module(self):
        # Another version looks only for its own file suffix: offer the module
        # under the generic one, beside the library it links.
        module_dir = os.path.dirname(tarvo.__file__)
        with tempfile.TemporaryDirectory() as directory:
            os.symlink(tarvo.__file__, os.path.join(directory, "tarvo.so"))
            for name in os.listdir(module_dir):
                if name.startswith("libtarvo_core.so"):
                    os.symlink(os.path.join(module_dir, name), os.path.join(directory, name))
            result = run_python(os.environ["TARVO_TEST_OTHER_PYTHON"], "\n".join([
                "import json, sys",
                "sys.path.insert(0, %r)" % directory,
                "try:",
                "    import tarvo",
                "except ImportError as error:",
                "    message = str(error)",
                "    assert '3.13' in message, message",
                "    assert sys.version in message, message",
                "    assert not hasattr(json.JSONEncoder, '_tarvo_box_default')",
                "    print('refused')",
            ]))
        self.assertEqual(result.stdout.strip(), "refused", result.stderr)


def bound_classes():
    """Every class the module binds, on the top level and in its submodules."""
    found = {}
    for module in [tarvo] + [getattr(tarvo, name) for name in SUBMODULE_DOCS]:
        for value in vars(module).values():
            if isinstance(value, type) and value.__module__.startswith("tarvo"):
                found[value.__qualname__] = value
    return found


class UninitialisedObjectTest(unittest.TestCase):
    """Objects made by __new__ alone hold no value; using one raises, never crashes."""

    def assertRefused(self, cls, use):
        obj = cls.__new__(cls)
        with self.assertRaises(TypeError) as raised:
            use(obj)
        self.assertIn(cls.__name__, str(raised.exception))
        self.assertIn("__init__", str(raised.exception))

    def test_every_property_of_every_class(self):
        classes = bound_classes()
        self.assertGreater(len(classes), 30)
        for name, cls in classes.items():
            properties = [key for key, value in vars(cls).items() if isinstance(value, property)]
            for key in properties:
                with self.subTest(cls=name, property=key):
                    obj = cls.__new__(cls)
                    try:
                        getattr(obj, key)
                    except TypeError as error:
                        self.assertIn(cls.__name__, str(error))

    def test_methods_and_operators(self):
        cases = [
            (tarvo.GenericResolver, lambda r: r.context_from_path("/a")),
            (tarvo.GenericResolver, lambda r: r.path_from_context({"a": 1}, endpoint="e")),
            (tarvo.GenericResolver, lambda r: r.available_templates()),
            (tarvo.Box, lambda b: b.keys()),
            (tarvo.Box, lambda b: b["key"]),
            (tarvo.Box, lambda b: len(b)),
            (tarvo.PlaceholderValue, lambda p: str(p)),
            (tarvo.TarvoSegment, lambda s: s.name),
            (tarvo.TarvoSegment, lambda s: setattr(s, "endpoint", "e")),
            (tarvo.TarvoSchema, lambda s: s.root_segments),
            (tarvo.TarvoContextResolve, lambda r: r.status),
            (tarvo.TarvoPathResolve, lambda r: r.resolved_path),
            (tarvo.TarvoExpressionGraph, lambda g: g.expressions),
            (tarvo.Verbosity, lambda v: int(v)),
            (tarvo.SegmentFlags, lambda f: f | tarvo.SegmentFlags.OMIT),
            (tarvo.core.Registry, lambda r: r.name()),
        ]
        for cls, use in cases:
            with self.subTest(cls=cls.__name__):
                self.assertRefused(cls, use)

    def test_as_an_argument(self):
        segment = tarvo.TarvoSegment()
        schema = tarvo.TarvoSchema()
        cases = [
            (tarvo.Box, lambda b: tarvo.GenericResolver().path_from_context(b)),
            (tarvo.Box, lambda b: tarvo.Box({"nested": b})),
            (tarvo.SegmentFlags, lambda f: setattr(segment, "flags", f)),
            (tarvo.TarvoSchemaInfo, lambda i: setattr(schema, "info", i)),
            (tarvo.TarvoParseOptions, lambda o: tarvo.GenericResolver(o)),
        ]
        for cls, use in cases:
            with self.subTest(cls=cls.__name__):
                self.assertRefused(cls, use)
        # Shared records are refused by the binding library's own holder check.
        with self.assertRaises(RuntimeError):
            schema.root_segments = [tarvo.TarvoSegment.__new__(tarvo.TarvoSegment)]
        self.assertEqual(schema.root_segments, [])

    def test_initialised_later_works(self):
        segment = tarvo.TarvoSegment.__new__(tarvo.TarvoSegment)
        with self.assertRaises(TypeError):
            segment.name
        tarvo.TarvoSegment.__init__(segment)
        segment.name = "shot"
        self.assertEqual(segment.name, "shot")


if __name__ == "__main__":
    unittest.main()
