"""Enumerations, their exported members and arithmetic, and the functor parameter constants."""

import pickle
import unittest

import tarvo
from tarvo import ExpressionMode, Language, ResolverStatus, SegmentFlags, Verbosity


class MembersTest(unittest.TestCase):
    def test_values_and_exported_names(self):
        cases = [
            (Verbosity, {"Quiet": 0, "Info": 1, "Flow": 2, "Detail": 3, "Trace": 4,
                         "QUIET": 0, "INFO": 1, "FLOW": 2, "DETAIL": 3, "TRACE": 4}),
            (SegmentFlags, {"NONE": 0, "DEPRECATED": 1, "READONLY": 2, "PROMOTE": 4, "OMIT": 8,
                            "INTERMEDIATE": 16, "HAS_PARTITIONS": 32, "FALLBACK": 64}),
            (ResolverStatus, {"NONE": 0, "SUCCESS": 1, "MISSING_TARGETS": 2, "PARTIAL": 4,
                              "AMBIGUOUS": 8, "ERROR": 16}),
            (ExpressionMode, {"Parse": 0, "Format": 1, "PARSE": 0, "FORMAT": 1}),
            (Language, {"Python": 0, "JavaScript": 1, "Other": 2,
                        "PYTHON": 0, "JAVASCRIPT": 1, "OTHER": 2}),
        ]
        for enum, members in cases:
            with self.subTest(enum=enum.__name__):
                self.assertEqual({name: int(member) for name, member in enum.__members__.items()},
                                 members)
                for name in members:
                    if name != "NONE":
                        self.assertIs(getattr(tarvo, name), enum.__members__[name])

    def test_none_is_the_resolver_status(self):
        self.assertEqual(tarvo.NONE, ResolverStatus.NONE)
        self.assertNotEqual(tarvo.NONE, SegmentFlags.NONE)

    def test_aliases_are_members_of_their_own(self):
        self.assertEqual(Verbosity.QUIET, Verbosity.Quiet)
        self.assertIsNot(Verbosity.QUIET, Verbosity.Quiet)
        self.assertEqual(Verbosity.QUIET.name, "Quiet")
        self.assertEqual(Language.OTHER.name, "Other")

    def test_docstrings(self):
        self.assertTrue(Verbosity.__doc__.startswith("Logging verbosity levels used by Tarvo."))
        self.assertTrue(ResolverStatus.__doc__.startswith(
            "Status flags describing the outcome of a resolver operation."))

    def test_construction(self):
        self.assertEqual(Verbosity(7).value, 7)
        self.assertEqual(Verbosity(value=7).name, "???")
        self.assertEqual(SegmentFlags(4294967295).value, 4294967295)
        for enum, value in [(SegmentFlags, -1), (SegmentFlags, 2 ** 32), (Verbosity, 2 ** 31),
                            (Verbosity, 1.0)]:
            with self.subTest(enum=enum.__name__, value=value):
                with self.assertRaises(TypeError):
                    enum(value)

    def test_pickling_and_hashing(self):
        self.assertEqual(pickle.loads(pickle.dumps(ResolverStatus.PARTIAL)), ResolverStatus.PARTIAL)
        self.assertEqual(hash(SegmentFlags.OMIT), 8)


class ArithmeticTest(unittest.TestCase):
    def test_bitwise_operators(self):
        combined = SegmentFlags.DEPRECATED | SegmentFlags.READONLY
        self.assertIsInstance(combined, SegmentFlags)
        self.assertEqual(combined.value, 3)
        self.assertEqual(combined.name, "???")
        self.assertEqual((SegmentFlags.DEPRECATED | SegmentFlags.OMIT) & SegmentFlags.OMIT,
                         SegmentFlags.OMIT)
        status = ResolverStatus.SUCCESS | ResolverStatus.AMBIGUOUS
        self.assertEqual(int(status), 9)
        self.assertEqual(status & ResolverStatus.AMBIGUOUS, ResolverStatus.AMBIGUOUS)

    def test_truth_values(self):
        self.assertFalse(SegmentFlags.NONE)
        self.assertTrue(SegmentFlags.FALLBACK)
        self.assertTrue(ResolverStatus.NONE)

    def test_no_equality_with_integers_or_other_enums(self):
        self.assertNotEqual(ResolverStatus.SUCCESS, 1)
        self.assertEqual(int(ResolverStatus.SUCCESS), 1)
        self.assertNotEqual(SegmentFlags.DEPRECATED, ResolverStatus.SUCCESS)

    def test_status_equality_both_ways(self):
        # A status read from a result is a new object: equality must go by value
        # and type alone, from either side and for == and != alike.
        read = tarvo.TarvoContextResolve(status=ResolverStatus.SUCCESS).status
        cases = [
            (read, ResolverStatus.SUCCESS, True),
            (read, ResolverStatus(1), True),
            (ResolverStatus.SUCCESS | ResolverStatus.PARTIAL, ResolverStatus(5), True),
            (read, ResolverStatus.ERROR, False),
            (read, 1, False),
            (read, None, False),
            (read, "SUCCESS", False),
            (read, SegmentFlags.DEPRECATED, False),
        ]
        for left, right, equal in cases:
            with self.subTest(left=left, right=right):
                self.assertIs(left == right, equal)
                self.assertIs(right == left, equal)
                self.assertIs(left != right, not equal)
                self.assertIs(right != left, not equal)
        self.assertIs(ResolverStatus.SUCCESS.__eq__(1), False)
        self.assertEqual({read: "found"}[ResolverStatus.SUCCESS], "found")

    def test_operands_of_another_type(self):
        for operation in [lambda: SegmentFlags.OMIT & 8,
                          lambda: SegmentFlags.OMIT & ResolverStatus.SUCCESS,
                          lambda: 8 | SegmentFlags.OMIT,
                          lambda: ResolverStatus.SUCCESS | SegmentFlags.OMIT,
                          lambda: SegmentFlags.OMIT ^ SegmentFlags.OMIT,
                          lambda: ~SegmentFlags.OMIT]:
            with self.assertRaises(TypeError):
                operation()

    def test_ordering(self):
        self.assertLess(SegmentFlags.READONLY, SegmentFlags.OMIT)
        self.assertGreater(ResolverStatus.ERROR, ResolverStatus.SUCCESS)
        self.assertLessEqual(ResolverStatus.SUCCESS, ResolverStatus.SUCCESS)
        self.assertFalse(ResolverStatus.SUCCESS >= ResolverStatus.ERROR)
        with self.assertRaises(TypeError) as raised:
            ResolverStatus.SUCCESS < 1
        self.assertEqual(str(raised.exception), "Expected an enumeration of matching type!")
        with self.assertRaises(TypeError) as raised:
            SegmentFlags.READONLY < 4
        self.assertEqual(str(raised.exception), "Expected an enumeration of matching type!")
        with self.assertRaises(TypeError):
            Verbosity.Info < Verbosity.Flow


class FunctorParamsTest(unittest.TestCase):
    def test_constants_are_texts(self):
        params = tarvo.FunctorParams
        self.assertEqual((params.OPTIONAL, params.GREEDY, params.FIRST_INDEX, params.LAST_INDEX),
                         ("?", "+", "0", "-1"))
        self.assertIsInstance(params.LAST_INDEX, str)


if __name__ == "__main__":
    unittest.main()
