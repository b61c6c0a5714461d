"""tarvo.core.FileSchemaLoader: discovery, matching, loading and the merged documents."""

import gc
import os
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURES = os.path.join(ROOT, "tests", "data", "python_bindings")
LOADER_DIR = os.path.join(FIXTURES, "loader")
WIDE_DIR = os.path.join(FIXTURES, "loader_wide")
# Read by every preload, so each test can point it where it needs.
os.environ["TARVO_SCHEMA_PATH"] = LOADER_DIR

from tarvo import Box, TarvoSchema, TarvoSchemaInfo  # noqa: E402
from tarvo.core import FileSchemaLoader, Registry  # noqa: E402

LOADER_UIDS = ["api.alpha", "api.alpha.deep", "api.b", "api.relative", "api.uri"]


def uids(infos):
    return [info.uid for info in infos]


def preloaded(directory=LOADER_DIR, registry=None):
    os.environ["TARVO_SCHEMA_PATH"] = directory
    loader = FileSchemaLoader(registry if registry is not None else Registry())
    loader.preload()
    return loader


class DiscoveryTest(unittest.TestCase):
    def test_new_loader_has_discovered_nothing(self):
        loader = FileSchemaLoader(Registry())
        self.assertEqual(loader.available_schema(), [])
        self.assertEqual(loader.match(), [])
        self.assertEqual(loader._available_schemas, {})
        with self.assertRaises(ValueError) as raised:
            loader.load_info("api.alpha")
        self.assertEqual(str(raised.exception), "Schema UID 'api.alpha' not found")
        with self.assertRaises(ValueError):
            loader.load_schema(uid="api.alpha")

    def test_preload_discovers_and_registers(self):
        registry = Registry()
        loader = preloaded(registry=registry)
        self.assertEqual(loader.available_schema(), LOADER_UIDS)
        self.assertEqual(registry.get_schema_info("api.uri").segmenter_uid, "URISegmenter")
        loader.preload()
        self.assertEqual(loader.available_schema(), LOADER_UIDS)

    def test_load_info(self):
        loader = preloaded()
        info = loader.load_info("api.relative")
        self.assertIsInstance(info, TarvoSchemaInfo)
        self.assertEqual(info.root_path, os.path.join(LOADER_DIR, "relroot"))
        with self.assertRaises(ValueError) as raised:
            loader.load_info(uid="api.unknown")
        self.assertEqual(str(raised.exception), "Schema UID 'api.unknown' not found")

    def test_refused_arguments(self):
        loader = FileSchemaLoader(Registry())
        cases = [
            (lambda: FileSchemaLoader(None), TypeError),
            (lambda: FileSchemaLoader("registry"), TypeError),
            (lambda: loader.load_info(None), TypeError),
            (lambda: loader.load_schema(5), TypeError),
            (lambda: loader.match(uid_pattern=1), RuntimeError),
            (lambda: loader.match(path=["/a"]), RuntimeError),
            (lambda: loader.match(context=5), TypeError),
            (lambda: loader.match(context={1: "a"}), RuntimeError),
            (lambda: loader.match(pattern="x"), TypeError),
        ]
        for index, (call, error) in enumerate(cases):
            with self.subTest(case=index):
                with self.assertRaises(error):
                    call()


class MatchTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.loader = preloaded()

    def test_order_is_longer_root_then_longer_uid(self):
        self.assertEqual(uids(self.loader.match()),
                         ["api.relative", "api.alpha.deep", "api.b", "api.uri", "api.alpha"])

    def test_filters(self):
        cases = [
            ({"uid_pattern": "API.ALPHA*"}, ["api.alpha.deep", "api.alpha"]),
            ({"uid_pattern": b"api.?"}, ["api.b"]),
            ({"path": "/pytest/api/alpha/deep/x"}, ["api.alpha.deep", "api.b", "api.alpha"]),
            ({"path": "/pytest/api/alpha/x"}, ["api.alpha"]),
            ({"path": "s3://pytest-bucket/a/b"}, ["api.uri"]),
            ({"path": "/elsewhere"}, []),
            ({"context": {}}, ["api.alpha.deep"]),
            ({"context": {"kind": "sh010"}}, ["api.alpha.deep", "api.alpha"]),
            ({"context": Box({"kind": "sh010"})}, ["api.alpha.deep", "api.alpha"]),
            ({"context": [("kind", "shot")]}, ["api.alpha.deep"]),
            ({"uid_pattern": "api.alpha", "path": "/pytest/api/alpha/deep/x", "context": {"kind": "sh1"}},
             ["api.alpha"]),
        ]
        for arguments, expected in cases:
            with self.subTest(arguments=arguments):
                self.assertEqual(uids(self.loader.match(**arguments)), expected)

    def test_results_are_copies(self):
        first = self.loader.match(uid_pattern="api.alpha")[0]
        first.root_path = "/changed"
        self.assertEqual(self.loader.match(uid_pattern="api.alpha")[0].root_path, "/pytest/api/alpha")


class LoadSchemaTest(unittest.TestCase):
    def test_built_schema_is_shared_and_cached(self):
        registry = Registry()
        loader = preloaded(registry=registry)
        schema = loader.load_schema("api.alpha")
        self.assertIsInstance(schema, TarvoSchema)
        self.assertEqual(schema.info.uid, "api.alpha")
        self.assertEqual([segment.name for segment in schema.root_segments], ["name"])
        self.assertIs(loader.load_schema("api.alpha"), schema)
        # Another loader on the same registry gets the cached schema without discovering.
        self.assertIs(FileSchemaLoader(registry).load_schema("api.alpha"), schema)
        registry.clear_cache()
        self.assertIsNot(loader.load_schema("api.alpha"), schema)

    def test_loader_keeps_its_registry_alive(self):
        registry = Registry()
        registry.marker = "kept"
        loader = preloaded(registry=registry)
        del registry
        gc.collect()
        schema = loader.load_schema("api.uri")
        self.assertEqual(schema.info.root_path, "s3://pytest-bucket")
        self.assertEqual(loader.match(uid_pattern="api.uri")[0].uid, "api.uri")


class MergedDocumentsTest(unittest.TestCase):
    def test_documents_as_plain_values(self):
        documents = preloaded()._available_schemas
        self.assertEqual(sorted(documents), LOADER_UIDS)
        alpha = documents["api.alpha"]["merged_data"]
        self.assertEqual(list(alpha), sorted(alpha))
        self.assertEqual(alpha["metadata"], {"apple": [1.0, True, None, "text"], "largest": 2147483647, "zebra": 1})
        self.assertEqual(list(alpha["metadata"]), ["apple", "largest", "zebra"])
        self.assertIs(type(alpha["metadata"]["apple"][0]), float)
        self.assertEqual(alpha["context_filters"], [{"kind": "sh[0-9]+"}])
        self.assertEqual(documents["api.relative"]["merged_data"]["root_path"],
                         os.path.join(LOADER_DIR, "relroot"))

    def test_every_read_is_a_new_dict(self):
        loader = preloaded()
        first = loader._available_schemas
        first["api.alpha"]["merged_data"]["uid"] = "changed"
        self.assertEqual(loader._available_schemas["api.alpha"]["merged_data"]["uid"], "api.alpha")
        with self.assertRaises(AttributeError):
            loader._available_schemas = {}

    def test_integers_beyond_32_bits_keep_their_value(self):
        metadata = preloaded(WIDE_DIR)._available_schemas["api.wide"]["merged_data"]["metadata"]
        self.assertEqual(metadata, {
            "big": 5000000000,
            "negative": -5000000000,
            "smallest": -2 ** 63,
            "largest_unsigned": 2 ** 64 - 1,
            "int_min": -2 ** 31,
        })


if __name__ == "__main__":
    unittest.main()
