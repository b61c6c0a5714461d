"""The core's built-in functors and segmenters as Python classes."""

import os
import tempfile
import unittest

import tarvo
from tarvo import FunctorContext, FunctorOutput
from tarvo.interfaces import IFunctor, ISegmenter

FUNCTOR_CLASSES = ["ConvertLowerCaseFunctor", "ConvertUpperCaseFunctor", "ConvertTitleCaseFunctor",
                   "SplitCamelCaseFunctor", "SplitSnakeCaseFunctor", "GlobFunctor", "GlobTagFunctor",
                   "LexiconFunctor"]
SEGMENTER_CLASSES = ["FilesystemSegmenter", "URISegmenter"]


def public_names(module):
    return sorted(name for name in dir(module) if not name.startswith("_"))


class BuiltinClassesTest(unittest.TestCase):
    def test_submodules_hold_exactly_the_bound_classes(self):
        self.assertEqual(public_names(tarvo.functors), sorted(FUNCTOR_CLASSES))
        self.assertEqual(public_names(tarvo.segmenters), sorted(SEGMENTER_CLASSES))
        self.assertEqual(public_names(tarvo.interfaces), ["IFunctor", "ISegmenter"])

    def test_classes_derive_from_the_interfaces(self):
        for name in FUNCTOR_CLASSES:
            with self.subTest(name=name):
                functor = getattr(tarvo.functors, name)()
                self.assertIsInstance(functor, IFunctor)
                self.assertEqual(type(functor).__mro__[1], IFunctor)
                self.assertEqual(type(functor).__module__, "tarvo.functors")
        for name in SEGMENTER_CLASSES:
            with self.subTest(name=name):
                self.assertIsInstance(getattr(tarvo.segmenters, name)(), ISegmenter)

    def test_constructors_take_no_arguments(self):
        for cls in [tarvo.functors.GlobFunctor, tarvo.segmenters.URISegmenter]:
            with self.subTest(cls=cls):
                with self.assertRaises(TypeError):
                    cls("argument")

    def test_segmenters_run_the_core_code(self):
        filesystem = tarvo.segmenters.FilesystemSegmenter()
        uri = tarvo.segmenters.URISegmenter()
        self.assertEqual(filesystem.path_pattern(), r"(?:[A-Za-z]:[/\\]|/).*")
        self.assertEqual(uri.path_pattern(), r"([a-zA-Z0-9\-_+]+)://([^?]+)(\?.*)?")
        self.assertEqual(filesystem.split_path(b"/studio", b"/studio/a/b"), ["a", "b"])
        self.assertEqual(filesystem.join_segments("/studio", ("a", "b")), "/studio/a/b")
        self.assertTrue(filesystem.matches_root("/studio", "/studio/a"))
        self.assertFalse(filesystem.matches_root("/studio", "/elsewhere/a"))
        with self.assertRaises(TypeError):
            filesystem.join_segments("/studio", "ab")

    def test_functors_run_the_core_code(self):
        context = FunctorContext()
        upper = tarvo.functors.ConvertUpperCaseFunctor()
        self.assertEqual(upper.format(["shot"], context).output, "SHOT")
        parsed = tarvo.functors.SplitCamelCaseFunctor().parse(
            ["heroBotArm"], [FunctorOutput("first", ["0"]), FunctorOutput("last", ["-1"])], context)
        self.assertTrue(parsed.success, parsed.message)
        self.assertEqual({name: value.value for name, value in parsed.outputs.items()},
                         {"first": "hero", "last": "arm"})

    def test_subclass_core_names_do_not_reach_builtins(self):
        class Renamed(tarvo.segmenters.FilesystemSegmenter):
            def splitPath(self, root_path, path):
                return ["never"]

        class Replaced(tarvo.segmenters.FilesystemSegmenter):
            def split_path(self, root_path, path):
                return ["replaced"]

        self.assertEqual(Renamed().split_path("/r", "/r/a"), ["a"])
        self.assertEqual(Replaced().split_path("/r", "/r/a"), ["replaced"])

    def test_glob_functors_keep_their_own_caches(self):
        with tempfile.TemporaryDirectory() as directory:
            open(os.path.join(directory, "a_v001.exr"), "w").close()
            context = FunctorContext(parent=directory)
            first = tarvo.functors.GlobFunctor()
            self.assertEqual(first.format(["*.exr"], context).matches, ["a_v001.exr"])
            open(os.path.join(directory, "b_v002.exr"), "w").close()
            # The first object answers from its cached listing; a new one lists again.
            self.assertEqual(first.format(["*.exr"], context).matches, ["a_v001.exr"])
            second = tarvo.functors.GlobFunctor()
            self.assertEqual(second.format(["*.exr"], context).matches, ["a_v001.exr", "b_v002.exr"])


if __name__ == "__main__":
    unittest.main()
