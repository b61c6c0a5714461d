"""Schema descriptions, targets, segments and schemas: copies, references and shared segments."""

import gc
import itertools
import os
import types
import unittest

from tarvo import (Box, GenericResolver, ResolverStatus, SegmentFlags, Target, TarvoConfig,
                   TarvoExpressionGraph, TarvoSchema, TarvoSchemaInfo, TarvoSegment)
from tarvo.core import Registry

from cast_errors import assert_cast_error

EDITS_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                         "data", "python_bindings", "edits")
EDITS_ROOT = "/pytest/api/edits/"


def reuse_heap():
    """Allocates targets and maps of the sizes just freed."""
    gc.collect()
    heap = []
    for index in range(2000):
        target = Target()
        target.variable = "overwritten.variable.%d" % index
        target.type = "junk" * 8
        heap.append(target)
    return heap


class SchemaInfoTest(unittest.TestCase):
    def test_new_record(self):
        info = TarvoSchemaInfo()
        self.assertEqual(TarvoSchemaInfo.__doc__, "Metadata describing a discovered `.tarvo` schema.")
        self.assertIsNone(info.path)
        self.assertIsNone(info.extends)
        self.assertEqual((info.uid, info.root_path, info.path_pattern, info.segmenter_uid), ("", "", "", ""))
        self.assertEqual((info.context_filters, info.functor_uids, info.functor_aliases, info.endpoints),
                         ([], [], {}, {}))
        with self.assertRaises(AttributeError):
            info.unknown = 1

    def test_optional_texts(self):
        info = TarvoSchemaInfo()
        for name in ["path", "extends"]:
            with self.subTest(name=name):
                setattr(info, name, "a")
                setattr(info, name, None)
                self.assertIsNone(getattr(info, name))
                setattr(info, name, b"b")
                self.assertEqual(getattr(info, name), "b")
                assert_cast_error(self, lambda: setattr(info, name, 1), "<class 'int'>")
                self.assertEqual(getattr(info, name), "b")

    def test_context_filters(self):
        info = TarvoSchemaInfo()
        cases = [
            ([{"b": "x", "a": "y"}], [{"a": "y", "b": "x"}]),
            ([[("k", "v")]], [{"k": "v"}]),
            ([Box(k="v")], [{"k": "v"}]),
            ([{"n": {"m": "x"}}], [{"n": {"m": "x"}}]),
            ([], []),
        ]
        for given, expected in cases:
            with self.subTest(given=given):
                info.context_filters = given
                self.assertEqual(info.context_filters, expected)
                self.assertEqual([list(entry) for entry in info.context_filters],
                                 [sorted(entry) for entry in expected])
        info.context_filters = [{"n": {"m": "x"}}]
        read = info.context_filters
        self.assertIs(type(read[0]), dict)
        self.assertIsInstance(read[0]["n"], Box)
        read[0]["n"].m = "changed"
        read.append({})
        self.assertEqual(info.context_filters, [{"n": {"m": "x"}}])

    def test_failed_filter_write_keeps_the_old_filters(self):
        info = TarvoSchemaInfo()
        info.context_filters = [{"old": "x"}]
        for value, error in [(({"a": "b"},), TypeError), ([{"a": "b"}, {1: "x"}], RuntimeError),
                             ([{"a": "b"}, 5], TypeError), ([{"a": (1,)}], RuntimeError)]:
            with self.subTest(value=value):
                with self.assertRaises(error):
                    info.context_filters = value
                self.assertEqual(info.context_filters, [{"old": "x"}])

    def test_plain_members(self):
        info = TarvoSchemaInfo()
        info.functor_uids = ("a", "b")
        info.functor_aliases = {"low": "f.lower"}
        info.endpoints = {"e": ("a.b",)}
        info.functor_uids.append("c")
        info.endpoints["e"].append("x")
        info.endpoints["f"] = []
        self.assertEqual((info.functor_uids, info.functor_aliases, info.endpoints),
                         (["a", "b"], {"low": "f.lower"}, {"e": ["a.b"]}))
        for name, value in [("uid", None), ("functor_uids", "ab"), ("functor_aliases", [("a", "b")]),
                            ("endpoints", {"e": "ab"}), ("endpoints", {"e": ["a", 1]})]:
            with self.subTest(name=name, value=value):
                with self.assertRaises(TypeError):
                    setattr(info, name, value)
        self.assertEqual(info.endpoints, {"e": ["a.b"]})


class TargetTest(unittest.TestCase):
    def test_new_target(self):
        target = Target()
        self.assertEqual((target.group, target.variable, target.type, target.is_array), (None, None, "string", False))
        self.assertIsNone(Target.__doc__)

    def test_group(self):
        target = Target()
        for value, expected in [(2, 2), ("name", "name"), (True, 1), (b"raw", "raw"), (None, None), (-1, -1)]:
            with self.subTest(value=value):
                target.group = value
                self.assertEqual(target.group, expected)
                self.assertIs(type(target.group), type(expected))
        target.group = 3
        for value, type_text in [(2 ** 31, "<class 'int'>"), (1.5, "<class 'float'>"), ([1], "<class 'list'>")]:
            with self.subTest(value=value):
                assert_cast_error(self, lambda: setattr(target, "group", value), type_text)
                self.assertEqual(target.group, 3)

    def test_variable(self):
        target = Target()
        target.variable = "a.b"
        assert_cast_error(self, lambda: setattr(target, "variable", 1), "<class 'int'>")
        self.assertEqual(target.variable, "a.b")
        target.variable = None
        self.assertIsNone(target.variable)


class SegmentTest(unittest.TestCase):
    def test_new_segment(self):
        segment = TarvoSegment()
        self.assertEqual((segment.name, segment.pattern, segment.flags, segment.parse, segment.format),
                         ("", None, SegmentFlags.NONE, [], []))
        self.assertEqual((segment.format_update_keys, segment.targets, segment.template, segment.parent),
                         ([], {}, "", None))
        self.assertEqual((segment.placeholders, segment.branches, segment.endpoint, segment.partition_segmenter),
                         ({}, {}, "", None))
        self.assertEqual((segment.partitions, segment.ordered_partitions, segment.branch_endpoints), ([], False, {}))

    def test_parse_and_format(self):
        segment = TarvoSegment()
        for name in ["parse", "format"]:
            with self.subTest(name=name):
                setattr(segment, name, [{"expressions": ["lower(x)"]}, [("k", {"n": 1})]])
                read = getattr(segment, name)
                self.assertEqual(read, [{"expressions": ["lower(x)"]}, {"k": {"n": 1}}])
                self.assertIs(type(read[1]), dict)
                self.assertIsInstance(read[1]["k"], Box)
                read[0]["expressions"].append("y")
                self.assertEqual(getattr(segment, name)[0], {"expressions": ["lower(x)"]})

    def test_failed_entry_write_keeps_the_old_entries(self):
        segment = TarvoSegment()
        segment.parse = [{"old": 1}]
        for value, error in [(({"a": 1},), TypeError), ([{"a": 1}, 5], TypeError),
                             ([{"a": 1}, {"b": {1}}], RuntimeError), ([{"a": 1}, {2: "x"}], RuntimeError)]:
            with self.subTest(value=value):
                with self.assertRaises(error):
                    segment.parse = value
                self.assertEqual(segment.parse, [{"old": 1}])

    def test_placeholders(self):
        segment = TarvoSegment()
        segment.placeholders = {"shot": "####", "n": {"m": "x"}}
        read = segment.placeholders
        self.assertIs(type(read), dict)
        self.assertEqual(read, {"n": {"m": "x"}, "shot": "####"})
        self.assertIsInstance(read["n"], Box)
        with self.assertRaises(RuntimeError):
            segment.placeholders = {"a": "b", "c": (1,)}
        with self.assertRaises(TypeError):
            segment.placeholders = None
        self.assertEqual(segment.placeholders, {"n": {"m": "x"}, "shot": "####"})

    def test_self_containing_values_raise_recursion_error(self):
        looped = {}
        looped["self"] = looped
        segment = TarvoSegment()
        for name, value in [("parse", [looped]), ("placeholders", looped)]:
            with self.subTest(name=name):
                with self.assertRaises(RecursionError):
                    setattr(segment, name, value)

    def test_flags(self):
        segment = TarvoSegment()
        flags = segment.flags
        segment.flags = SegmentFlags.DEPRECATED | SegmentFlags.READONLY
        self.assertEqual(int(segment.flags), 3)
        self.assertEqual(int(flags), 3)
        for value in [3, None]:
            with self.subTest(value=value):
                with self.assertRaises(TypeError):
                    segment.flags = value

    def test_optional_texts_and_plain_members(self):
        segment = TarvoSegment()
        for name in ["pattern", "partition_segmenter"]:
            with self.subTest(name=name):
                setattr(segment, name, "[a-z]+")
                assert_cast_error(self, lambda: setattr(segment, name, 1), "<class 'int'>")
                self.assertEqual(getattr(segment, name), "[a-z]+")
        segment.template = "shot"
        with self.assertRaises(TypeError):
            segment.template = None
        segment.format_update_keys = ("a",)
        segment.branch_endpoints = {"a": "b"}
        self.assertEqual((segment.template, segment.format_update_keys, segment.branch_endpoints),
                         ("shot", ["a"], {"a": "b"}))

    def test_parent_is_a_weak_link(self):
        child = TarvoSegment()
        parent = TarvoSegment()
        child.parent = parent
        self.assertIs(child.parent, parent)
        del parent
        gc.collect()
        self.assertIsNone(child.parent)
        kept = TarvoSegment()
        child.parent = kept
        child.parent = None
        self.assertIsNone(child.parent)
        for value, type_text in [(Target(), "<class 'tarvo.Target'>"), ("p", "<class 'str'>")]:
            with self.subTest(value=value):
                assert_cast_error(self, lambda: setattr(child, "parent", value), type_text)

    def test_children_are_shared(self):
        segment = TarvoSegment()
        child = TarvoSegment()
        segment.partitions = [child]
        segment.branches = {"a": (child,)}
        segment.partitions.append(TarvoSegment())
        segment.branches["b"] = []
        self.assertEqual(len(segment.partitions), 1)
        self.assertIs(segment.partitions[0], child)
        self.assertEqual(list(segment.branches), ["a"])
        self.assertIs(segment.branches["a"][0], child)
        child.name = "seen through the tree"
        self.assertEqual(segment.partitions[0].name, "seen through the tree")

    def test_children_must_be_segments(self):
        segment = TarvoSegment()
        child = TarvoSegment()
        segment.partitions = [child]
        for name, value in [("partitions", [None]), ("partitions", [child, Target()]),
                            ("branches", {"a": [None]}), ("branches", {"a": child})]:
            with self.subTest(name=name, value=value):
                with self.assertRaises(TypeError):
                    setattr(segment, name, value)
        self.assertEqual(segment.partitions, [child])
        with self.assertRaises(TypeError):
            TarvoSchema().root_segments = [None]

    def test_no_segment_is_its_own_descendant(self):
        top, middle, bottom = TarvoSegment(), TarvoSegment(), TarvoSegment()
        top.partitions = [middle]
        middle.branches = {"x": [bottom]}
        cases = [(top, "partitions", [top]), (bottom, "partitions", [top]),
                 (bottom, "branches", {"y": [middle]}), (middle, "branches", {"x": [bottom], "z": [top]})]
        for owner, name, value in cases:
            with self.subTest(name=name):
                with self.assertRaises(ValueError):
                    setattr(owner, name, value)
        self.assertEqual((bottom.partitions, bottom.branches), ([], {}))
        shared = TarvoSegment()
        top.partitions = [middle, shared]
        middle.branches = {"x": [bottom, shared]}
        self.assertIs(top.partitions[1], middle.branches["x"][1])


class SegmentListTest(unittest.TestCase):
    """The lists of segments a tree is walked through take a list or tuple alone.

    The walk visits segments in list order, so a container without a stable
    order of its own (a set, a dict view) or one a read would use up (an
    iterator) is refused with TypeError, whichever version of the binding
    library the module was built with; the field keeps what it held.
    """

    # Each field as written and read back: (name, new owner, write, read).
    FIELDS = [
        ("partitions", TarvoSegment,
         lambda owner, value: setattr(owner, "partitions", value), lambda owner: owner.partitions),
        ("branches value", TarvoSegment,
         lambda owner, value: setattr(owner, "branches", {"key": value}), lambda owner: owner.branches.get("key")),
        ("root_segments", TarvoSchema,
         lambda owner, value: setattr(owner, "root_segments", value), lambda owner: owner.root_segments),
    ]

    class IndexedOnly:
        """A sequence whose iterator disagrees with its indexes and runs past its length."""

        def __init__(self, items):
            self.items = items

        def __len__(self):
            return len(self.items) - 1

        def __getitem__(self, index):
            return self.items[index]

        def __iter__(self):
            return iter(self.items[::-1])

    def test_sequences_are_taken_in_order(self):
        segments = [TarvoSegment() for _ in range(3)]
        cases = [("list", list(segments), segments), ("tuple", tuple(segments), segments),
                 ("empty tuple", (), []),
                 # Read by index up to the length it had, never through its iterator.
                 ("indexed sequence", self.IndexedOnly(segments), segments[:2])]
        for field, owner_type, write, read in self.FIELDS:
            for label, value, expected in cases:
                with self.subTest(field=field, container=label):
                    owner = owner_type()
                    write(owner, value)
                    read_back = read(owner)
                    self.assertIsInstance(read_back, list)
                    self.assertEqual(len(read_back), len(expected))
                    for got, want in zip(read_back, expected):
                        self.assertIs(got, want)

    def test_unordered_and_one_pass_containers_are_refused(self):
        segment = TarvoSegment()
        cases = [
            ("set", lambda: {segment}),
            ("frozenset", lambda: frozenset([segment])),
            ("generator", lambda: (item for item in [segment])),
            ("dict keys", lambda: {segment: 0}.keys()),
            ("dict values", lambda: {0: segment}.values()),
            ("dict items", lambda: {segment: segment}.items()),
            ("map", lambda: map(lambda item: item, [segment])),
            ("zip", lambda: zip([segment])),
            ("iterator", lambda: iter([segment])),
        ]
        for field, owner_type, write, read in self.FIELDS:
            for label, make in cases:
                with self.subTest(field=field, container=label):
                    owner = owner_type()
                    kept = TarvoSegment()
                    write(owner, [kept])
                    value = make()
                    with self.assertRaises(TypeError):
                        write(owner, value)
                    self.assertEqual(len(read(owner)), 1)
                    self.assertIs(read(owner)[0], kept)
                    if label in ("generator", "map", "iterator"):
                        self.assertIs(next(value), segment, "the refusal used up the iterator")

    def test_branches_take_a_dict_alone(self):
        segment = TarvoSegment()
        child = TarvoSegment()
        for value in [types.MappingProxyType({"key": [child]}), [("key", [child])]]:
            with self.subTest(value=type(value).__name__):
                with self.assertRaises(TypeError):
                    segment.branches = value
                self.assertEqual(segment.branches, {})


class TargetsTest(unittest.TestCase):
    """Targets read from a segment refer into it and never outlive their storage."""

    def segment_with_targets(self):
        segment = TarvoSegment()
        first, second = Target(), Target()
        first.variable, second.variable = "shot.name", "shot.number"
        second.type = "int"
        segment.targets = {"name": first, "number": second}
        return segment

    def test_targets_refer_into_the_segment(self):
        segment = self.segment_with_targets()
        targets = segment.targets
        targets["number"].type = "float"
        targets["extra"] = Target()
        self.assertEqual(segment.targets["number"].type, "float")
        self.assertEqual(sorted(segment.targets), ["name", "number"])
        given = Target()
        segment.targets = {"given": given}
        given.type = "bool"
        self.assertEqual(segment.targets["given"].type, "string")

    def test_target_outlives_replaced_map(self):
        segment = self.segment_with_targets()
        number = segment.targets["number"]
        segment.targets = {"number": Target()}
        heap = reuse_heap()
        self.assertEqual((number.variable, number.type), ("shot.number", "int"))
        number.type = "detached"
        self.assertEqual(segment.targets["number"].type, "string")
        del heap

    def test_target_outlives_its_segment(self):
        number = self.segment_with_targets().targets["number"]
        reuse_heap()
        self.assertEqual(number.variable, "shot.number")

    def test_map_assigned_from_its_own_targets(self):
        segment = self.segment_with_targets()
        targets = segment.targets
        segment.targets = {"swapped": targets["number"]}
        reuse_heap()
        self.assertEqual(segment.targets["swapped"].variable, "shot.number")
        self.assertEqual(targets["name"].variable, "shot.name")

    def test_failed_write_keeps_the_map(self):
        segment = self.segment_with_targets()
        name = segment.targets["name"]
        for value in [{"a": Target(), "b": None}, {"a": Target(), 1: Target()}, [("a", Target())]]:
            with self.subTest(value=value):
                with self.assertRaises(TypeError):
                    segment.targets = value
        name.type = "still linked"
        self.assertEqual(segment.targets["name"].type, "still linked")


class SchemaTest(unittest.TestCase):
    def test_new_schema(self):
        schema = TarvoSchema()
        self.assertEqual((schema.info.uid, schema.root_segments, schema.config.case_sensitive), ("", [], False))
        self.assertIsNone(TarvoSchema.__doc__)

    def test_info_and_config_refer_into_the_schema(self):
        schema = TarvoSchema()
        info = schema.info
        info.uid = "changed"
        self.assertEqual(schema.info.uid, "changed")
        given = TarvoSchemaInfo()
        given.uid = "given"
        schema.info = given
        given.uid = "later"
        self.assertEqual((schema.info.uid, info.uid), ("given", "given"))
        schema.config.case_sensitive = True
        schema.config = schema.config
        self.assertTrue(schema.config.case_sensitive)
        schema.config = TarvoConfig(global_variables={"a": 1})
        self.assertEqual((schema.config.global_variables, schema.config.case_sensitive), ({"a": 1}, False))
        for name in ["info", "config"]:
            with self.subTest(name=name):
                with self.assertRaises(TypeError):
                    setattr(schema, name, None)

    def test_info_keeps_the_schema_alive(self):
        info = TarvoSchema().info
        info.uid = "kept"
        reuse_heap()
        self.assertEqual(info.uid, "kept")

    def test_root_segments(self):
        schema = TarvoSchema()
        root = TarvoSegment()
        schema.root_segments.append(root)
        self.assertEqual(schema.root_segments, [])
        schema.root_segments = [root]
        self.assertIs(schema.root_segments[0], root)
        child = TarvoSegment()
        child.parent = root
        del root
        gc.collect()
        self.assertIs(child.parent, schema.root_segments[0])


class EntryFormTest(unittest.TestCase):
    """Parse and format entries written from Python take the form the walks read."""

    def test_lists_the_core_reads_as_texts(self):
        segment = TarvoSegment()
        for name in ["parse", "format"]:
            with self.subTest(name=name):
                setattr(segment, name, [{"expressions": ["a", b"b"], "when": {"keys": ["k"], "exists": False},
                                         "other": [1, "x"]},
                                        Box({"expressions": ["c"]})])
                self.assertEqual(getattr(segment, name),
                                 [{"expressions": ["a", "b"], "when": {"keys": ["k"], "exists": False},
                                   "other": [1, "x"]},
                                  {"expressions": ["c"]}])

    def test_lists_with_other_items_are_refused(self):
        segment = TarvoSegment()
        segment.format = [{"expressions": ["kept"]}]
        for entry, kind in [({"expressions": ["a", 5]}, "int"), ({"expressions": [["a"]]}, "list"),
                            ({"when": {"keys": ["k", None]}}, "NoneType"),
                            (Box({"expressions": ["a", 1.5]}), "float")]:
            with self.subTest(entry=entry):
                assert_cast_error(self, lambda: setattr(segment, "format", [entry]), "<class '%s'>" % kind)
                self.assertEqual(segment.format, [{"expressions": ["kept"]}])

    def test_compiled_graph_goes_back_as_read(self):
        graph = TarvoExpressionGraph()
        segment = TarvoSegment()
        segment.parse = [{"expressions": ["x"], "parsed": graph}]
        read = segment.parse
        self.assertIsInstance(read[0]["parsed"], TarvoExpressionGraph)
        segment.parse = read
        self.assertIsInstance(segment.parse[0]["parsed"], TarvoExpressionGraph)
        # Only the entry's own graph: anywhere else a context refuses it.
        for entry in [{"other": graph}, {"targets": {"parsed": graph}}]:
            with self.subTest(entry=entry):
                with self.assertRaises(RuntimeError):
                    segment.parse = [entry]


class LiveSchemaEditTest(unittest.TestCase):
    """A schema that resolvers have used, edited in place from Python."""

    configs = itertools.count()

    def setUp(self):
        os.environ["TARVO_SCHEMA_PATH"] = EDITS_DIR
        # A registry of its own per test: each edits a freshly built schema.
        self.config = "edits.%d" % next(self.configs)
        self.resolver = GenericResolver(config_id=self.config)
        # Used before the edit, so every table the resolver builds is built.
        self.assertEqual(self.read("abc/word").context, {"show": "abc", "code": "ABC", "item": "word"})
        self.assertEqual(self.write({"show": "abc", "item": "word"}, "item"), EDITS_ROOT + "abc/word")
        self.schema = Registry.instance(self.config).get_schema("api.edits")
        self.show = self.schema.root_segments[0]
        self.fixed, self.item = self.show.branches[""]

    def read(self, location, resolver=None):
        result = (resolver or self.resolver).context_from_path(EDITS_ROOT + location)
        self.assertEqual(result.status, ResolverStatus.SUCCESS)
        return result

    def write(self, context, endpoint, resolver=None, **filters):
        result = (resolver or self.resolver).path_from_context(context, endpoint=endpoint, **filters)
        return result.resolved_path if result.status == ResolverStatus.SUCCESS else result.status

    def each_resolver(self):
        return [("used", self.resolver), ("fresh", GenericResolver(config_id=self.config))]

    def test_entries_read_and_written_back_resolve_alike(self):
        self.show.parse = self.show.parse
        self.item.format = self.item.format
        for name, resolver in self.each_resolver():
            with self.subTest(resolver=name):
                self.assertEqual(self.read("abc/word", resolver).context,
                                 {"show": "abc", "code": "ABC", "item": "word"})
                self.assertEqual(self.write({"show": "abc", "item": "word"}, "item", resolver),
                                 EDITS_ROOT + "abc/word")

    def test_new_parse_expressions(self):
        self.show.parse = [{"expressions": ["$upper({value}) -> loud"], "targets": {"loud": "loud"}}]
        for name, resolver in self.each_resolver():
            with self.subTest(resolver=name):
                self.assertEqual(self.read("abc/word", resolver).context,
                                 {"show": "abc", "loud": "ABC", "item": "word"})

    def test_new_format_cases(self):
        self.item.format = [{"expressions": ["{item}_{tag}"], "when": {"keys": ["tag"]}},
                            {"expressions": ["x{item}"]}]
        for name, resolver in self.each_resolver():
            with self.subTest(resolver=name):
                self.assertEqual(self.write({"show": "abc", "item": "word", "tag": "t"}, "item", resolver),
                                 EDITS_ROOT + "abc/word_t")
                self.assertEqual(self.write({"show": "abc", "item": "word"}, "item", resolver),
                                 EDITS_ROOT + "abc/xword")

    def test_earlier_sibling_given_the_endpoint(self):
        # The first child that reaches an endpoint answers for it.
        self.fixed.endpoint = "item"
        for name, resolver in self.each_resolver():
            for filters in [{}, {"schema": "api.edits"}]:
                with self.subTest(resolver=name, filters=filters):
                    self.assertEqual(self.write({"show": "abc", "item": "word"}, "item", resolver, **filters),
                                     EDITS_ROOT + "abc/fixed")

    def test_earlier_sibling_given_a_child_with_the_endpoint(self):
        added = TarvoSegment()
        added.name = "added"
        added.pattern = "added"
        added.format = [{"expressions": ["added"]}]
        added.endpoint = "item"
        self.fixed.branches = {"": [added]}
        for name, resolver in self.each_resolver():
            with self.subTest(resolver=name):
                self.assertEqual(self.write({"show": "abc", "item": "word"}, "item", resolver),
                                 EDITS_ROOT + "abc/fixed/added")
        # Taken back by a switch endpoint instead.
        self.fixed.branches = {}
        self.fixed.branch_endpoints = {"fixed": "item"}
        self.assertEqual(self.write({"show": "abc", "item": "word"}, "item"),
                         GenericResolver(config_id=self.config).path_from_context(
                             {"show": "abc", "item": "word"}, endpoint="item").resolved_path)


if __name__ == "__main__":
    unittest.main()
