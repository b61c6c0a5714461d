"""Conversions between context values and Python objects, and placeholder markers."""

import unittest

import tarvo
from tarvo import Box, PlaceholderValue, TarvoConfig

CAST_ERROR_START = "Unable to cast Python instance of type "


class Indexable:
    """Integer-like without being an int."""

    def __index__(self):
        return 1


def round_trip(value):
    """Stores the value in a context and reads it back."""
    box = Box()
    box.v = value
    return box.v


class RoundTripTest(unittest.TestCase):
    def test_values_come_back_as_their_python_types(self):
        cases = [
            ("text", "shot", "shot", str),
            ("unicode", "säule", "säule", str),
            ("bytes", b"abc", "abc", str),
            ("bytearray", bytearray(b"abc"), "abc", str),
            ("int", 7, 7, int),
            ("negative int", -2147483648, -2147483648, int),
            ("largest int", 2147483647, 2147483647, int),
            ("float", 2.5, 2.5, float),
            ("true", True, True, bool),
            ("false", False, False, bool),
            ("none", None, None, type(None)),
            ("list", [1, "a", 2.5, True], [1, "a", 2.5, True], list),
            ("nested dict", {"a": {"b": 1}}, {"a": {"b": 1}}, Box),
            ("box", Box(x=1), {"x": 1}, Box),
        ]
        for name, value, expected, expected_type in cases:
            with self.subTest(name):
                result = round_trip(value)
                self.assertIs(type(result), expected_type)
                self.assertEqual(result, expected)

    def test_bools_stay_bools_at_every_depth(self):
        result = round_trip({"a": [True, {"b": False}], "n": 1})
        self.assertIs(result.a[0], True)
        self.assertIs(result.a[1].b, False)
        self.assertIs(type(result.n), int)

    def test_dict_inside_a_list_comes_back_as_a_box(self):
        result = round_trip([{"x": 1}])
        self.assertIsInstance(result[0], Box)
        self.assertEqual(result[0].x, 1)

    def test_subclasses_of_int_and_float(self):
        class Count(int):
            pass

        class Ratio(float):
            pass

        self.assertIs(type(round_trip(Count(3))), int)
        self.assertEqual(round_trip(Ratio(0.5)), 0.5)
        self.assertIs(type(round_trip(Ratio(0.5))), float)

    def test_placeholder_comes_back_as_a_new_marker(self):
        marker = PlaceholderValue("{shot}")
        result = round_trip(marker)
        self.assertIsInstance(result, PlaceholderValue)
        self.assertIsNot(result, marker)
        self.assertNotEqual(result, marker)
        self.assertEqual(result.value(), "{shot}")

    def test_stored_box_is_a_copy(self):
        source = Box(x=1)
        config = TarvoConfig(global_variables=source)
        source.x = 2
        self.assertEqual(config.global_variables, {"x": 1})

    def test_undecodable_bytes_are_stored_and_fail_when_read(self):
        box = Box()
        box.v = b"\xff\xfe"
        with self.assertRaises(UnicodeDecodeError):
            box.v
        with self.assertRaises(UnicodeDecodeError):
            box.to_dict()


class FailureTest(unittest.TestCase):
    def assertCastError(self, value, type_text):
        with self.assertRaises(RuntimeError) as raised:
            round_trip(value)
        message = str(raised.exception)
        self.assertTrue(message.startswith(CAST_ERROR_START + type_text), message)

    def test_values_a_context_cannot_hold(self):
        cases = [
            (2147483648, "<class 'int'>"),
            (-2147483649, "<class 'int'>"),
            ((1, 2), "<class 'tuple'>"),
            ({1, 2}, "<class 'set'>"),
            (frozenset([1]), "<class 'frozenset'>"),
            (object(), "<class 'object'>"),
            (Indexable(), str(Indexable)),
            (tarvo.Verbosity.Info, "<class 'tarvo.Verbosity'>"),
            ("\ud800", "<class 'str'>"),
            ([1, (2,)], "<class 'tuple'>"),
            ({"a": {"b": {3}}}, "<class 'set'>"),
        ]
        for value, type_text in cases:
            with self.subTest(value=repr(value)):
                self.assertCastError(value, type_text)

    def test_non_text_key(self):
        self.assertCastError({1: "x"}, "<class 'int'>")

    def test_self_referencing_containers_raise_recursion_error(self):
        looped_list = []
        looped_list.append(looped_list)
        looped_dict = {}
        looped_dict["self"] = looped_dict
        for value in [looped_list, looped_dict, {"a": [looped_dict]}]:
            with self.subTest(value=type(value)):
                with self.assertRaises(RecursionError):
                    round_trip(value)

    def test_boxes_nested_in_boxes_count_every_level(self):
        def in_box(inner):
            return Box({"a": inner})

        def in_list(inner):
            return Box(a=[inner])

        def by_attribute(inner):
            outer = Box()
            outer.a = inner
            return outer

        def in_config(inner):
            return TarvoConfig(global_variables={"a": inner}).global_variables

        for wrap in [in_box, in_list, by_attribute, in_config]:
            with self.subTest(wrap=wrap.__name__):
                box = Box(leaf=1)
                with self.assertRaises(RecursionError):
                    for levels in range(5000):
                        box = wrap(box)
                self.assertGreater(levels, 400)

    def test_deep_but_finite_nesting_converts(self):
        value = "leaf"
        for _ in range(500):
            value = [value]
        result = round_trip(value)
        for _ in range(500):
            result = result[0]
        self.assertEqual(result, "leaf")


class ContextArgumentTest(unittest.TestCase):
    """Whole contexts, as records take them: a Box, a dict or what dict() accepts."""

    def test_accepted_forms(self):
        for value in [Box(k=1), {"k": 1}, [("k", 1)], (("k", 1),)]:
            with self.subTest(value=repr(value)):
                self.assertEqual(TarvoConfig(global_variables=value).global_variables, {"k": 1})

    def test_dict_errors_propagate(self):
        for value in [None, 5]:
            with self.subTest(value=value):
                with self.assertRaises(TypeError):
                    TarvoConfig(global_variables=value)


class PlaceholderValueTest(unittest.TestCase):
    def test_text(self):
        self.assertEqual(PlaceholderValue().value(), "")
        self.assertEqual(repr(PlaceholderValue()), "PlaceholderValue('')")
        marker = PlaceholderValue(value="it's")
        self.assertEqual(repr(marker), "PlaceholderValue('it's')")
        self.assertEqual(str(marker), "it's")
        self.assertEqual(PlaceholderValue(b"raw").value(), "raw")

    def test_what_follows_the_colon_is_ignored(self):
        marker = PlaceholderValue("####")
        for after_colon in ["", ">10", "05d", ".2f", "!!invalid!!"]:
            with self.subTest(after_colon=after_colon):
                self.assertEqual(format(marker, after_colon), "####")
        self.assertEqual(f"{marker:>20}", "####")

    def test_identity_semantics(self):
        first, second = PlaceholderValue("x"), PlaceholderValue("x")
        self.assertNotEqual(first, second)
        self.assertEqual(len({first, second}), 2)
        self.assertEqual({first: 1}[first], 1)

    def test_non_text_argument(self):
        for value in [1, None, "\ud800"]:
            with self.subTest(value=repr(value)):
                with self.assertRaises(TypeError):
                    PlaceholderValue(value)

    def test_undecodable_text(self):
        marker = PlaceholderValue(b"\xff")
        for operation in [PlaceholderValue.value, str, repr, format]:
            with self.subTest(operation=operation):
                with self.assertRaises(UnicodeDecodeError):
                    operation(marker)


if __name__ == "__main__":
    unittest.main()
