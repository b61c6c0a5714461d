"""Segment trees built from Python, far deeper than a schema file may nest: freed,
read and written without running out of stack."""

import gc
import itertools
import os
import unittest

from tarvo import GenericResolver, ResolverStatus, TarvoSegment
from tarvo.core import Registry

DEEP_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                        "data", "python_bindings", "deep")
ROOT = "/pytest/api/deep/"
# The deepest tree any walk follows; schema files cannot nest deeper.
BOUND = 256


def level(index):
    """One level of a chain, read from and written as "l"."""
    segment = TarvoSegment()
    segment.name = "l%d" % index
    segment.pattern = "l"
    segment.format = [{"expressions": ["l"]}]
    return segment


def chain(levels):
    """`levels` segments, each the one child of the one before: the first and the last."""
    first = last = level(1)
    for index in range(2, levels + 1):
        child = level(index)
        last.branches = {"": [child]}
        last = child
    return first, last


def descend(segment, levels):
    for _ in range(levels):
        segment = segment.branches[""][0]
    return segment


def location(levels):
    """The schema's segment "top", then "l" for each level below it."""
    return ROOT + "/".join(["top"] + ["l"] * (levels - 1))


class FreeingTest(unittest.TestCase):

    def test_a_chain_far_deeper_than_the_stack_is_freed(self):
        first, last = chain(100000)
        del first, last
        gc.collect()

    def test_a_segment_still_referred_to_keeps_what_lies_below_it(self):
        first, last = chain(100000)
        middle = descend(first, 50000)
        del first
        gc.collect()
        self.assertIs(descend(middle, 49999), last)
        self.assertEqual(last.name, "l100000")
        self.assertEqual(last.branches, {})
        del middle, last
        gc.collect()


class DeepTreeResolveTest(unittest.TestCase):
    """A chain hung below the one segment of a schema read from a file."""

    configs = itertools.count()

    def setUp(self):
        os.environ["TARVO_SCHEMA_PATH"] = DEEP_DIR
        config = "deep.%d" % next(self.configs)
        self.resolver = GenericResolver(config_id=config)
        self.assertEqual(self.read(1).status, ResolverStatus.SUCCESS)
        self.top = Registry.instance(config).get_schema("api.deep").root_segments[0]

    def tearDown(self):
        self.top.branches = {}

    def deepen(self, levels):
        """The tree `levels` deep, "top" included: the lowest segment."""
        first, last = chain(levels - 1)
        self.top.branches = {"": [first]}
        return last

    def read(self, levels):
        return self.resolver.context_from_path(location(levels))

    def write(self, endpoint):
        return self.resolver.path_from_context({}, endpoint=endpoint)

    def test_reading_a_location_past_the_bound_fails(self):
        self.deepen(20000)
        for levels, status in [(20000, ResolverStatus.ERROR), (BOUND + 1, ResolverStatus.ERROR),
                               (BOUND, ResolverStatus.SUCCESS), (10, ResolverStatus.SUCCESS)]:
            with self.subTest(levels=levels):
                result = self.read(levels)
                self.assertEqual(result.status, status)
                if status == ResolverStatus.SUCCESS:
                    self.assertEqual(result.resolved_path, location(levels))

    def test_writing_through_a_tree_past_the_bound_fails(self):
        self.deepen(10000).endpoint = "bottom"
        for endpoint in ["bottom", "top"]:
            with self.subTest(endpoint=endpoint):
                result = self.write(endpoint)
                self.assertEqual(result.status, ResolverStatus.ERROR)
                self.assertIsNone(result.resolved_path)
        # The schema writes again once its tree is back within the bound.
        self.deepen(BOUND)
        self.assertEqual(self.write("top").resolved_path, ROOT + "top")


if __name__ == "__main__":
    unittest.main()
