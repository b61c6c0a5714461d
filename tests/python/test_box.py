"""Box: the dictionary-like face of a context."""

import unittest

from tarvo import Box, PlaceholderValue


class ConstructionTest(unittest.TestCase):
    def test_empty_box(self):
        box = Box()
        self.assertFalse(box)
        self.assertEqual(len(box), 0)
        self.assertEqual(repr(box), "Box({})")
        self.assertEqual(str(box), "{}")

    def test_constructor_forms(self):
        source = Box(x=1)
        copied = Box(source)
        copied.x = 2
        self.assertEqual(source.x, 1)
        self.assertEqual(Box(data=source).to_dict(), {"x": 1})
        self.assertEqual(Box({"x": 1}).to_dict(), {"x": 1})
        self.assertEqual(Box(data={"x": 1}).to_dict(), {"x": 1})
        self.assertEqual(Box(data=5).to_dict(), {"data": 5})

        class Mapping(dict):
            pass

        self.assertEqual(Box(Mapping(k="v")).to_dict(), {"k": "v"})

    def test_constructor_failures(self):
        with self.assertRaises(TypeError):
            Box({"x": 1}, y=2)
        with self.assertRaises(TypeError):
            Box([("x", 1)])
        with self.assertRaises(RuntimeError) as raised:
            Box({1: "one"})
        self.assertIn("<class 'int'>", str(raised.exception))
        with self.assertRaises(RuntimeError):
            Box(t=(1, 2))

    def test_later_key_with_the_same_bytes_wins(self):
        self.assertEqual(Box({"k": 1, b"k": 2}).k, 2)


class AccessTest(unittest.TestCase):
    def test_missing_attribute_is_a_new_empty_box(self):
        box = Box(a=1)
        self.assertEqual(box.missing, Box())
        self.assertTrue(hasattr(box, "_anything"))
        box.missing.x = 1
        self.assertNotIn("missing", box)

    def test_nested_box_is_a_copy(self):
        box = Box(a={"b": 1})
        box.a.c = 2
        self.assertEqual(box.to_dict(), {"a": {"b": 1}})
        nested = box.a
        nested.c = 2
        box.a = nested
        self.assertEqual(box.to_dict(), {"a": {"b": 1, "c": 2}})

    def test_attribute_assignment_always_stores_a_key(self):
        box = Box()
        box.keys = 1
        self.assertTrue(callable(box.keys))
        self.assertEqual(box["keys"], 1)

    def test_items(self):
        box = Box()
        box["x"] = 1
        self.assertEqual(box["x"], 1)
        with self.assertRaises(KeyError) as raised:
            box["y"]
        self.assertEqual(raised.exception.args, ("y",))
        del box["x"]
        with self.assertRaises(KeyError) as raised:
            del box["x"]
        self.assertEqual(raised.exception.args, ("x",))
        with self.assertRaises(TypeError):
            box[1]

    def test_failed_assignment_leaves_the_box_unchanged(self):
        box = Box(a=1)
        with self.assertRaises(RuntimeError):
            box.a = {1, 2}
        with self.assertRaises(RuntimeError):
            box["b"] = [1, (2,)]
        self.assertEqual(box.to_dict(), {"a": 1})

    def test_get(self):
        box = Box(a=1)
        default = object()
        self.assertIs(box.get("missing", default), default)
        self.assertIs(box.get("missing", default=default), default)
        self.assertIsNone(box.get("missing"))
        self.assertEqual(box.get(key="a"), 1)


class DottedPathTest(unittest.TestCase):
    def test_membership_walks_nested_dictionaries(self):
        box = Box(a={"b": 1, "": {"c": 2}}, tags=["x"], name="n")
        box[""] = 0
        cases = [
            ("a", True), ("a.b", True), ("a.c", False), ("a.", True), ("a..c", True),
            ("", False), ("tags.0", False), ("name.x", False), ("a.b.c", False), ("x", False),
        ]
        for path, expected in cases:
            with self.subTest(path=path):
                self.assertEqual(path in box, expected)

    def test_item_keys_are_single_keys(self):
        box = Box(a={"b": 1})
        with self.assertRaises(KeyError):
            box["a.b"]
        box["a.b"] = 5
        self.assertEqual(box["a.b"], 5)
        self.assertIn("a.b", box)
        self.assertEqual(box.keys(), ["a", "a.b"])

    def test_non_text_operand(self):
        with self.assertRaises(TypeError):
            1 in Box()


class OrderAndIterationTest(unittest.TestCase):
    def test_keys_in_byte_order(self):
        box = Box(b=1, a=2, B=3)
        self.assertEqual(list(box), ["B", "a", "b"])
        self.assertEqual(box.keys(), ["B", "a", "b"])
        self.assertEqual(box.values(), [3, 2, 1])
        self.assertEqual(box.items(), [("B", 3), ("a", 2), ("b", 1)])
        self.assertIsInstance(box.keys(), list)

    def test_iteration_while_keys_are_removed_and_added(self):
        box = Box(a=1, b=2, c=3, d=4)
        seen = []
        for key in box:
            seen.append(key)
            if key == "a":
                del box["b"]
                box["bb"] = 0
            if key == "c":
                del box["c"]
                del box["d"]
                box["e"] = 5
        self.assertEqual(seen, ["a", "bb", "c", "e"])

    def test_listings_are_taken_before_the_loop_edits_the_box(self):
        for name, listing, expected in [("keys", Box.keys, ["a", "b", "c"]),
                                        ("values", Box.values, [1, [2], {"n": 3}]),
                                        ("items", Box.items, [("a", 1), ("b", [2]), ("c", {"n": 3})])]:
            with self.subTest(name):
                box = Box(a=1, b=[2], c={"n": 3})
                seen = []
                for entry in listing(box):
                    seen.append(entry)
                    for key in box.keys():
                        del box[key]
                    box["added%d" % len(seen)] = [len(seen)]
                self.assertEqual(seen, expected)
                self.assertEqual(box.to_dict(), {"added3": [3]})

    def test_clearing_the_box_during_iteration(self):
        box = Box({str(i): i for i in range(100)})
        iterator = iter(box)
        first = next(iterator)
        for key in box.keys():
            del box[key]
        self.assertEqual(first, "0")
        self.assertEqual(list(iterator), [])

    def test_iterator_keeps_the_box_alive(self):
        iterator = iter(Box(a=1, b=2))
        self.assertEqual(list(iterator), ["a", "b"])


class EqualityTest(unittest.TestCase):
    def test_equality(self):
        self.assertEqual(Box(x=1), {"x": 1})
        self.assertEqual({"x": 1}, Box(x=1))
        self.assertEqual(Box(x=1, y={"z": [1]}), Box(y={"z": [1]}, x=1))
        self.assertNotEqual(Box(x=1), Box(x=2))
        for other in [1, [("x", 1)], None, "x"]:
            with self.subTest(other=other):
                self.assertFalse(Box(x=1) == other)
                self.assertTrue(Box(x=1) != other)

    def test_unhashable(self):
        self.assertIsNone(Box.__hash__)
        with self.assertRaises(TypeError):
            hash(Box())

    def test_placeholders_make_every_comparison_unequal(self):
        for box in [Box(p=PlaceholderValue("x")), Box(a={"p": PlaceholderValue("x")}),
                    Box(l=[PlaceholderValue("x")])]:
            with self.subTest(box=repr(box)):
                self.assertNotEqual(box, box)


class ToDictTest(unittest.TestCase):
    def test_nested_values(self):
        result = Box(a=[{"x": 1}], b={"c": {"d": 2}}).to_dict()
        self.assertIs(type(result), dict)
        self.assertIs(type(result["b"]), dict)
        self.assertIs(type(result["b"]["c"]), dict)
        self.assertIsInstance(result["a"][0], Box)

    def test_repr_and_str(self):
        box = Box(b=[1], a="x")
        self.assertEqual(repr(box), "Box({'a': 'x', 'b': [1]})")
        self.assertEqual(str(box), "{'a': 'x', 'b': [1]}")

    def test_undecodable_key(self):
        box = Box({b"\xff": 1})
        self.assertIn(b"\xff", box)
        self.assertEqual(box[b"\xff"], 1)
        for operation in [list, Box.keys, Box.items, Box.to_dict, repr, str]:
            with self.subTest(operation=operation):
                with self.assertRaises(UnicodeDecodeError):
                    operation(box)
        with self.assertRaises(UnicodeDecodeError):
            box == {}


class SubclassTest(unittest.TestCase):
    def test_subclass_instances_are_boxes(self):
        class Named(Box):
            pass

        box = Named(a=1)
        box.b = 2
        self.assertEqual(box.to_dict(), {"a": 1, "b": 2})
        self.assertEqual(Box(c=box).c, {"a": 1, "b": 2})


if __name__ == "__main__":
    unittest.main()
