"""tarvo.core.Registry: named and owned registries, descriptions, functor instances, schemas and clearing."""

import gc
import os
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
os.environ["TARVO_SCHEMA_PATH"] = os.path.join(ROOT, "tests", "data", "python_bindings", "loader")

import tarvo  # noqa: E402
from tarvo import ExternalResource, TarvoFunctorInfo, TarvoSchema, TarvoSchemaInfo  # noqa: E402
from tarvo.core import FileSchemaLoader, Registry  # noqa: E402
from tarvo.interfaces import IFunctor  # noqa: E402

LOWER_UID = "tarvo.impl.functors.case_conversion.ConvertLowerCaseFunctor"
BUILTIN_FUNCTOR_UIDS = sorted([
    LOWER_UID,
    "tarvo.impl.functors.case_conversion.ConvertUpperCaseFunctor",
    "tarvo.impl.functors.case_conversion.ConvertTitleCaseFunctor",
    "tarvo.impl.functors.case_split.SplitCamelCaseFunctor",
    "tarvo.impl.functors.case_split.SplitSnakeCaseFunctor",
    "tarvo.impl.functors.glob.GlobFunctor",
    "tarvo.impl.functors.glob_tag.GlobTagFunctor",
    "tarvo.impl.functors.lexicon.LexiconFunctor",
])


class NamedAndOwnedRegistriesTest(unittest.TestCase):
    def test_names(self):
        self.assertEqual(Registry.instance().name(), "tarvo")
        self.assertEqual(Registry().name(), "default")
        self.assertEqual(Registry(name=b"bytes").name(), "bytes")
        self.assertEqual(Registry.instance(key="named.x").name(), "named.x")
        with self.assertRaises(UnicodeDecodeError):
            Registry(b"\xff").name()
        with self.assertRaises(TypeError):
            Registry("\ud800")

    def test_owned_registries_are_separate_from_named_ones(self):
        info = TarvoFunctorInfo(uid="tests.registry.Separate", name="separate")
        owned = Registry("default")
        owned.register_functor(info)
        self.assertIsNotNone(owned.get_functor_info("tests.registry.Separate"))
        self.assertIsNone(Registry().get_functor_info("tests.registry.Separate"))
        self.assertIsNone(Registry.instance("default").get_functor_info("tests.registry.Separate"))
        self.assertIsNot(owned, Registry.instance("default"))

    def test_named_registry_outlives_its_python_objects(self):
        first = Registry.instance("named.lifetime")
        self.assertIs(Registry.instance("named.lifetime"), first)
        first.register_functor(TarvoFunctorInfo(uid="tests.registry.Kept"))
        del first
        gc.collect()
        again = Registry.instance("named.lifetime")
        self.assertEqual(again.get_functor_info("tests.registry.Kept").uid, "tests.registry.Kept")

    def test_instances_take_attributes_of_their_own(self):
        registry = Registry()
        registry.note = "mine"
        self.assertEqual(registry.note, "mine")
        self.assertFalse(hasattr(Registry(), "note"))


class DescriptionsTest(unittest.TestCase):
    def setUp(self):
        self.registry = Registry()

    def test_builtin_functor_uids(self):
        self.assertEqual(self.registry.get_all_functor_uids(), BUILTIN_FUNCTOR_UIDS)

    def test_functor_info_lookups(self):
        for key in ["lower", LOWER_UID, "tarvo.lower", "tarvo.impl.functors.case_conversion.lower"]:
            with self.subTest(key=key):
                info = self.registry.get_functor_info(name=key)
                self.assertIsInstance(info, TarvoFunctorInfo)
                self.assertEqual(info.uid, LOWER_UID)
        self.assertIsNone(self.registry.get_functor_info("nothing.registered"))

    def test_segmenter_info(self):
        info = self.registry.get_segmenter_info("FilesystemSegmenter")
        self.assertIsInstance(info, ExternalResource)
        self.assertEqual(info.uid, "tarvo.impl.segmenters.FilesystemSegmenter")
        self.assertIsNone(self.registry.get_segmenter_info("NoSuchSegmenter"))

    def test_descriptions_are_copies(self):
        info = TarvoFunctorInfo(uid="tests.registry.Copied", name="copied", aliases=["c"])
        self.registry.register_functor(info)
        info.name = "changed after registration"
        stored = self.registry.get_functor_info("tests.registry.Copied")
        self.assertEqual((stored.name, stored.aliases), ("copied", ["c"]))
        stored.name = "changed after lookup"
        self.assertEqual(self.registry.get_functor_info("c").name, "copied")

        schema = TarvoSchemaInfo()
        schema.uid = "tests.registry.schema"
        schema.root_path = "/root"
        self.registry.register_schema(schema)
        read = self.registry.get_schema_info("tests.registry.schema")
        read.root_path = "/changed"
        self.assertEqual(self.registry.get_schema_info(uid="tests.registry.schema").root_path, "/root")
        self.assertIsNone(self.registry.get_schema_info("tests.registry.other"))

    def test_refused_arguments(self):
        cases = [
            lambda: self.registry.register_schema(None),
            lambda: self.registry.register_functor(None),
            lambda: self.registry.register_functor(None, object()),
            lambda: self.registry.get_functor_info(5),
            lambda: self.registry.get_functor(),
            lambda: self.registry.get_schema(uid=None),
            lambda: self.registry.clear(True),
            lambda: self.registry.get_functor_info(key="lower"),
        ]
        for index, call in enumerate(cases):
            with self.subTest(case=index):
                with self.assertRaises(TypeError):
                    call()


class FunctorInstancesTest(unittest.TestCase):
    def setUp(self):
        self.registry = Registry()

    def test_builtin_instances_have_their_own_class_and_are_shared(self):
        functor = self.registry.get_functor(LOWER_UID)
        self.assertIs(type(functor), tarvo.functors.ConvertLowerCaseFunctor)
        self.assertIs(self.registry.get_functor(uid=LOWER_UID), functor)
        self.assertIs(self.registry.get_functor("lower"), functor)
        self.assertIs(type(self.registry.get_functor("tarvo.impl.functors.glob.GlobFunctor")),
                      tarvo.functors.GlobFunctor)

    def test_clear_cache_makes_new_instances(self):
        functor = self.registry.get_functor(LOWER_UID)
        self.registry.clear_cache()
        self.assertIsNot(self.registry.get_functor(LOWER_UID), functor)
        # The instance taken before keeps working.
        self.assertEqual(functor.format(["ABC"], tarvo.FunctorContext()).output, "abc")

    def test_description_without_factory(self):
        self.registry.register_functor(TarvoFunctorInfo(uid="tests.registry.NoFactory"))
        self.assertIsNone(self.registry.get_functor("tests.registry.NoFactory"))
        self.assertIsNone(self.registry.get_functor("not.registered.at.all"))

    def test_description_without_factory_keeps_the_builtin_factory(self):
        self.registry.register_functor(info=TarvoFunctorInfo(uid=LOWER_UID, name="renamed"))
        self.assertIsInstance(self.registry.get_functor(LOWER_UID), tarvo.functors.ConvertLowerCaseFunctor)
        self.assertEqual(self.registry.get_functor_info(LOWER_UID).name, "renamed")

    def test_clear_forgets_everything(self):
        self.registry.clear()
        self.assertEqual(self.registry.get_all_functor_uids(), [])
        self.assertIsNone(self.registry.get_functor(LOWER_UID))
        self.assertIsNone(self.registry.get_segmenter_info("FilesystemSegmenter"))


class SchemaCacheTest(unittest.TestCase):
    def test_built_schemas_are_shared_until_the_cache_is_cleared(self):
        registry = Registry()
        self.assertIsNone(registry.get_schema("api.alpha"))
        loader = FileSchemaLoader(registry)
        loader.preload()
        built = loader.load_schema("api.alpha")
        self.assertIsInstance(built, TarvoSchema)
        self.assertIs(registry.get_schema("api.alpha"), built)
        registry.clear_cache()
        self.assertIsNone(registry.get_schema("api.alpha"))
        # Taken earlier, it stays usable after the cache let it go.
        self.assertEqual(built.info.uid, "api.alpha")
        self.assertIsNot(loader.load_schema("api.alpha"), built)

    def test_registering_a_schema_keeps_the_built_one(self):
        registry = Registry()
        loader = FileSchemaLoader(registry)
        loader.preload()
        built = loader.load_schema("api.alpha")
        info = registry.get_schema_info("api.alpha")
        info.root_path = "/replaced"
        registry.register_schema(info)
        self.assertIs(registry.get_schema("api.alpha"), built)
        self.assertEqual(registry.get_schema_info("api.alpha").root_path, "/replaced")


if __name__ == "__main__":
    unittest.main()
