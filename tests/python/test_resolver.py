"""The resolver on the example schemas: both directions, filters, templates and threads."""

import os
import sys
import threading
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# Read on the first operation of each resolver, so it is set before any runs.
os.environ["TARVO_SCHEMA_PATH"] = os.pathsep.join([
    os.path.join(ROOT, "examples", "schemas"), os.path.join(ROOT, "tests", "data", "python")])

import tarvo  # noqa: E402
from tarvo import Box, GenericResolver, ResolverStatus, TarvoParseOptions  # noqa: E402

COMP_FRAME = "/studio/projects/aurora/seq/sq010/sh0100/comp/v003/aurora_sh0100_comp_v003.1001.exr"
ANIM_MOVIE = "/studio/projects/aurora/seq/sq010/sh0100/anim/v012/aurora_sh0100_anim_v012.mov"
SHOT = "/studio/projects/aurora/seq/sq010/sh0100"
ASSET = "s3://studio-assets/assets/character/heroBot?v=7&lod=high"
ELSEWHERE = "/somewhere/else.txt"

COMP_FRAME_CONTEXT = {"project": "aurora", "project_code": "AURORA", "sequence": 10, "shot": 100,
                      "task": "comp", "version": 3, "frame": 1001}


class ConstructionTest(unittest.TestCase):
    """Arguments the resolver takes, ignores and refuses; no schema file is read."""

    def test_accepted_forms(self):
        GenericResolver()
        GenericResolver(TarvoParseOptions(include_deprecated=True), include_deprecated=False)
        GenericResolver(options=None, schema=b"studio.film", config_id="default")
        GenericResolver("ignored", endpoint="shot", verbosity=3, allow_partial=False)
        for limit in [(2, 5), [2, 5], (2, 5, 9), None]:
            with self.subTest(segment_limit=limit):
                GenericResolver(segment_limit=limit)

    def test_refused_forms(self):
        cases = [
            ({"segment_limit": 3}, TypeError),
            ({"segment_limit": (3,)}, IndexError),
            ({"segment_limit": ("a", 1)}, RuntimeError),
            ({"options": "not options"}, RuntimeError),
            ({"schema": None}, RuntimeError),
            ({"config_id": 5}, RuntimeError),
            ({"include_deprecated": "yes"}, RuntimeError),
        ]
        for kwargs, error in cases:
            with self.subTest(kwargs=kwargs):
                with self.assertRaises(error):
                    GenericResolver(**kwargs)

    def test_set_verbosity(self):
        tarvo.set_verbosity(tarvo.Verbosity.Info)
        tarvo.set_verbosity(verbosity=1)
        tarvo.set_verbosity(7)
        tarvo.set_verbosity(True)
        tarvo.set_verbosity(0)
        for value in [2 ** 31, 1.0, "1"]:
            with self.subTest(value=value):
                with self.assertRaises(TypeError):
                    tarvo.set_verbosity(value)


class ContextFromPathTest(unittest.TestCase):
    def setUp(self):
        self.resolver = GenericResolver()

    def test_comp_frame(self):
        result = self.resolver.context_from_path(COMP_FRAME)
        self.assertEqual(result.status, ResolverStatus.SUCCESS)
        self.assertEqual(result.schema_uid, "studio.film")
        self.assertEqual(result.schema_endpoint, "comp_frame")
        self.assertEqual(result.source_path, COMP_FRAME)
        self.assertIsInstance(result.context, Box)
        self.assertEqual(result.context.to_dict(), COMP_FRAME_CONTEXT)
        self.assertEqual(len(result.matches), 1)

    def test_switch_branch(self):
        result = self.resolver.context_from_path(path=ANIM_MOVIE)
        self.assertEqual(result.status, ResolverStatus.SUCCESS)
        self.assertEqual(result.schema_endpoint, "anim_movie")
        self.assertEqual((result.context.task, result.context.version), ("anim", 12))

    def test_uri(self):
        result = self.resolver.context_from_path(ASSET)
        self.assertEqual(result.schema_uid, "studio.assets")
        self.assertEqual((result.context.bucket, result.context.kind, result.context.asset),
                         ("studio-assets", "character", "heroBot"))

    def test_partial_match(self):
        result = self.resolver.context_from_path(COMP_FRAME + "/notes.txt")
        self.assertEqual(result.status, ResolverStatus.PARTIAL)
        self.assertEqual(result.schema_uid, "studio.film")
        self.assertTrue(COMP_FRAME.startswith(result.resolved_path), result.resolved_path)
        self.assertTrue(result.unresolved_path.endswith("/notes.txt"), result.unresolved_path)
        self.assertEqual(result.context.task, "comp")
        (match,) = result.matches
        self.assertEqual(match.status, ResolverStatus.PARTIAL)

    def test_location_no_schema_declares(self):
        result = self.resolver.context_from_path(ELSEWHERE)
        self.assertEqual(result.status, ResolverStatus.ERROR)
        self.assertEqual(result.source_path, ELSEWHERE)
        self.assertIsNone(result.resolved_path)
        self.assertEqual(result.matches, [])

    def test_endpoint_filter(self):
        for endpoint in ["comp_frame", ["comp_frame"], ("shot", "comp_frame")]:
            with self.subTest(endpoint=endpoint):
                result = self.resolver.context_from_path(COMP_FRAME, endpoint=endpoint)
                self.assertEqual(result.status, ResolverStatus.SUCCESS)
        for endpoint in [[], "shot"]:
            with self.subTest(endpoint=endpoint):
                result = self.resolver.context_from_path(COMP_FRAME, endpoint)
                self.assertNotEqual(result.status, ResolverStatus.SUCCESS)
        with self.assertRaises(RuntimeError):
            self.resolver.context_from_path(COMP_FRAME, endpoint={"comp_frame": 1})
        with self.assertRaises(TypeError):
            self.resolver.context_from_path(None)

    def test_schema_filters(self):
        # The first uid of the options' schema list becomes the default filter.
        assets_first = GenericResolver(TarvoParseOptions(schema=["studio.assets", "studio.film"]))
        self.assertEqual(assets_first.context_from_path(COMP_FRAME).status, ResolverStatus.ERROR)
        self.assertEqual(assets_first.context_from_path(COMP_FRAME, schema=[]).status,
                         ResolverStatus.SUCCESS)
        self.assertEqual(assets_first.context_from_path(COMP_FRAME, schema="studio.film").status,
                         ResolverStatus.SUCCESS)
        replaced = GenericResolver(TarvoParseOptions(schema=["studio.assets"]), schema="studio.film")
        self.assertEqual(replaced.context_from_path(COMP_FRAME).status, ResolverStatus.SUCCESS)

    def test_schema_from_path(self):
        self.assertEqual(self.resolver.schema_from_path(COMP_FRAME), "studio.film")
        self.assertEqual(self.resolver.schema_from_path(ASSET), "studio.assets")
        self.assertIsNone(self.resolver.schema_from_path(ELSEWHERE))


class CallFormsTest(unittest.TestCase):
    """Every way of passing the same arguments gives the same answer; refused ways the same error."""

    def setUp(self):
        self.resolver = GenericResolver()

    def test_context_from_path_forms(self):
        resolve = self.resolver.context_from_path
        calls = [
            lambda: resolve(COMP_FRAME),
            lambda: resolve(path=COMP_FRAME),
            lambda: resolve(COMP_FRAME.encode()),
            lambda: resolve(bytearray(COMP_FRAME.encode())),
            lambda: resolve(COMP_FRAME, None, "studio.film"),
            lambda: resolve(schema=None, path=COMP_FRAME, endpoint="comp_frame"),
            lambda: GenericResolver.context_from_path(self.resolver, COMP_FRAME),
        ]
        for index, call in enumerate(calls):
            with self.subTest(call=index):
                result = call()
                self.assertEqual((result.status, result.schema_endpoint, result.source_path),
                                 (ResolverStatus.SUCCESS, "comp_frame", COMP_FRAME))
                self.assertEqual(result.context.to_dict(), COMP_FRAME_CONTEXT)

    def test_path_from_context_forms(self):
        write = self.resolver.path_from_context
        for include_children in [False, None, 0, True, 1]:
            with self.subTest(include_children=include_children):
                result = write(COMP_FRAME_CONTEXT, "comp_frame", "studio.film", include_children)
                self.assertEqual((result.status, result.resolved_path), (ResolverStatus.SUCCESS, COMP_FRAME))
        result = write(schema="studio.film", context=Box(COMP_FRAME_CONTEXT), endpoint="comp_frame")
        self.assertEqual(result.resolved_path, COMP_FRAME)

    def test_refused_forms(self):
        resolve, write = self.resolver.context_from_path, self.resolver.path_from_context
        calls = [
            lambda: resolve(),
            lambda: resolve(COMP_FRAME, path=COMP_FRAME),
            lambda: resolve(COMP_FRAME, None, None, None),
            lambda: resolve(COMP_FRAME, other=1),
            lambda: resolve("\udcff"),
            lambda: GenericResolver.context_from_path(Box(), COMP_FRAME),
            lambda: write({}, None, None, "yes"),
            lambda: write(context={}, ctx={}),
            lambda: write(),
        ]
        for index, call in enumerate(calls):
            with self.subTest(call=index):
                with self.assertRaisesRegex(TypeError, "incompatible function arguments"):
                    call()

    def test_signatures_stay_declared(self):
        self.assertTrue(GenericResolver.context_from_path.__doc__.startswith(
            "context_from_path(self: tarvo.resolvers.GenericResolver, path: str, endpoint: object = None, "
            "schema: object = None) -> tarvo.TarvoContextResolve"))
        self.assertIn("include_children: bool = False) -> tarvo.TarvoPathResolve",
                      GenericResolver.path_from_context.__doc__)


class LibraryBoundaryTest(unittest.TestCase):
    """Values cross between the core and the module as their own types, whatever the
    C++ library compares type information by (libc++ compares addresses)."""

    def test_values_the_core_makes_and_reads(self):
        resolver = GenericResolver()
        parsed = resolver.context_from_path(COMP_FRAME).context.to_dict()
        self.assertEqual({key: type(value) for key, value in parsed.items()},
                         {key: type(value) for key, value in COMP_FRAME_CONTEXT.items()})
        self.assertEqual(parsed, COMP_FRAME_CONTEXT)
        written = resolver.path_from_context({"project": "aurora", "sequence": 10, "shot": 100},
                                             endpoint="shot")
        self.assertEqual((written.status, written.resolved_path), (ResolverStatus.SUCCESS, SHOT))


class PathFromContextTest(unittest.TestCase):
    def setUp(self):
        self.resolver = GenericResolver()

    def test_round_trip(self):
        for location in [COMP_FRAME, ANIM_MOVIE]:
            with self.subTest(location=location):
                parsed = self.resolver.context_from_path(location)
                formatted = self.resolver.path_from_context(parsed.context, endpoint=parsed.schema_endpoint)
                self.assertEqual(formatted.status, ResolverStatus.SUCCESS)
                self.assertEqual(formatted.resolved_path, location)
                self.assertEqual(formatted.schema_uid, "studio.film")
                self.assertEqual(formatted.missing_context, [])

    def test_context_forms(self):
        for context in [COMP_FRAME_CONTEXT, Box(COMP_FRAME_CONTEXT), list(COMP_FRAME_CONTEXT.items())]:
            with self.subTest(context=type(context).__name__):
                formatted = self.resolver.path_from_context(context, "comp_frame", "studio.film",
                                                        include_children=False)
                self.assertEqual(formatted.resolved_path, COMP_FRAME)
        with self.assertRaises(TypeError):
            self.resolver.path_from_context(None)
        with self.assertRaises(TypeError):
            self.resolver.path_from_context({}, include_children="yes")

    def test_shot_endpoint(self):
        context = {"project": "aurora", "sequence": 10, "shot": 100}
        formatted = self.resolver.path_from_context(context, endpoint="shot")
        self.assertEqual(formatted.status, ResolverStatus.SUCCESS)
        self.assertEqual(formatted.resolved_path, SHOT)

    def test_missing_values(self):
        formatted = self.resolver.path_from_context({"project": "aurora"}, endpoint="comp_frame")
        self.assertNotEqual(formatted.status, ResolverStatus.SUCCESS)
        self.assertNotEqual(formatted.resolved_path, COMP_FRAME)

    def test_no_schema_matches(self):
        formatted = self.resolver.path_from_context({"project": "aurora"}, schema="no.such.schema")
        self.assertEqual(formatted.status, ResolverStatus.ERROR)
        self.assertEqual(formatted.context, {"project": "aurora"})


class TemplateTest(unittest.TestCase):
    def setUp(self):
        self.resolver = GenericResolver()

    def test_available_templates(self):
        self.assertEqual(self.resolver.available_templates(schema="studio.film"), ["version"])
        self.assertEqual(self.resolver.available_templates(["pytest.templates"]), ["shotname"])
        self.assertEqual(set(self.resolver.available_templates()), {"version", "shotname"})
        self.assertEqual(self.resolver.available_templates(schema=[]), self.resolver.available_templates())

    def test_parse_template_value(self):
        parsed = self.resolver.parse_template_value("shot_010", "shotname")
        self.assertIs(type(parsed), dict)
        self.assertEqual(parsed, {"name": "shot", "number": "010", "value": "shot_010"})
        self.assertEqual(self.resolver.parse_template_value(
            value="shot_010", template_name="shotname", context=None, schema="pytest.templates"), parsed)
        self.assertEqual(self.resolver.parse_template_value("shot_010", "shotname", context={"k": 1}),
                         parsed)
        self.assertEqual(self.resolver.parse_template_value("Shot-010", "shotname"), {})
        self.assertEqual(self.resolver.parse_template_value("shot_010", "no_such_template"), {})

    def test_format_template_value(self):
        self.assertEqual(self.resolver.format_template_value({"name": "shot", "number": 10}, "shotname"),
                         "shot_10")
        self.assertEqual(self.resolver.format_template_value(Box(name="a"), "shotname"), "")
        with self.assertRaises(TypeError):
            self.resolver.format_template_value(None, "shotname")


class ThreadsTest(unittest.TestCase):
    """Python threads resolving at once, on one resolver and on resolvers sharing a registry."""

    LOCATIONS = [COMP_FRAME, ANIM_MOVIE, SHOT, ASSET, ELSEWHERE]

    def expected_results(self):
        resolver = GenericResolver()
        return {location: self.summary(resolver.context_from_path(location))
                for location in self.LOCATIONS}

    @staticmethod
    def summary(result):
        return (int(result.status), result.schema_uid, result.schema_endpoint, result.resolved_path,
                result.context.to_dict())

    def run_threads(self, resolver_for_thread):
        expected = self.expected_results()
        expected_path = GenericResolver().path_from_context(COMP_FRAME_CONTEXT, "comp_frame").resolved_path
        failures = []
        start = threading.Barrier(8)

        def work(index):
            resolver = resolver_for_thread(index)
            start.wait()
            for step in range(40):
                location = self.LOCATIONS[(index + step) % len(self.LOCATIONS)]
                got = self.summary(resolver.context_from_path(location))
                if got != expected[location]:
                    failures.append((location, got))
                if step % 4 == 0:
                    path = resolver.path_from_context(COMP_FRAME_CONTEXT, "comp_frame").resolved_path
                    if path != expected_path:
                        failures.append(("path", path))

        threads = [threading.Thread(target=work, args=(index,)) for index in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(failures, [])

    def test_one_shared_resolver(self):
        shared = GenericResolver()
        self.run_threads(lambda index: shared)

    def test_one_resolver_per_thread(self):
        self.run_threads(lambda index: GenericResolver())


if __name__ == "__main__":
    unittest.main()
