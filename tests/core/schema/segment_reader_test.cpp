// Tests the segment reader: segment objects into TarvoSegment trees, templates and endpoints.

#include "schema/segment_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include <json/json.h>

#include "core/schema/schema_fixtures.h"

namespace tarvo::core {
namespace {

using test::parseJsonText;
using Segments = std::vector<std::shared_ptr<TarvoSegment>>;
using Texts = std::vector<std::string>;

// Shared empty template set. It is the default for readSegment and for every fixture read that
// resolves no templates.
const SegmentTemplates kNoTemplates;

// Parses the JSON text with the fixture helper and reads it as one segment named "s". The tests
// that expect failures rely on this call raising Json::LogicError.
std::shared_ptr<TarvoSegment> readSegment(const char* object, const SegmentTemplates& templates = kNoTemplates) {
    return parseSegmentFromJson("s", parseJsonText(object), templates);
}

// Searches linearly and returns the first segment with the name. It throws rather than returning a
// dangling reference, so a segment missing from the fixture fails the test with its name.
const TarvoSegment& named(const Segments& segments, const std::string& name) {
    for (const auto& segment : segments) {
        if (segment->name == name) return *segment;
    }
    throw std::runtime_error("no segment " + name);
}

// Keeps the list's order, so tests can compare the order segments were produced in, not only the
// set of names.
Texts namesOf(const Segments& segments) {
    Texts names;
    for (const auto& segment : segments) names.push_back(segment->name);
    return names;
}

// Returns nullopt when the entry has no "expressions" key. This keeps an absent list apart from a
// present but empty one, such as the second entry of "format_cases" versus "format_empty_array".
// std::any_cast throws std::bad_any_cast if the stored value is not a Texts.
std::optional<Texts> expressionsOf(const Context& entry) {
    const auto found = entry.find("expressions");
    if (found == entry.end()) return std::nullopt;
    return std::any_cast<Texts>(found->second);
}

// True only when the key is present and its std::any holds nothing. An absent key gives false, so
// one call checks both presence and emptiness.
bool heldEmpty(const Context& entry, const std::string& key) {
    const auto found = entry.find(key);
    return found != entry.end() && !found->second.has_value();
}

// Returns a reference into the stored map without copying. It is only valid while `context` lives.
// map::at throws std::out_of_range when the key is absent.
const Context& contextAt(const Context& context, const std::string& key) {
    return *std::any_cast<Context>(&context.at(key));
}

// The in-memory form every entry shares: "when" and "parsed" present, "parsed" empty.
void expectEntryShape(const std::vector<Context>& entries) {
    for (const Context& entry : entries) {
        // "when" must be present whether it holds a condition Context or nothing, so count rather
        // than value is checked.
        EXPECT_EQ(entry.count("when"), 1u);
        EXPECT_TRUE(heldEmpty(entry, "parsed"));
    }
}

// Default formats and one-entry expression lists, by segment of the fixture.
TEST(SegmentReaderTest, SegmentFormsOfTheFixture) {
    const Json::Value document = test::readSchemaFixture("segment_forms.tarvo");
    // Root segments come from the document's "paths" member.
    const Segments roots = parseRootSegments(document["paths"], kNoTemplates);

    // `format` holds one optional per format entry, in entry order. nullopt means the entry has no
    // "expressions" key; an empty Texts means the key is there with an empty list.
    struct Case {
        const char* segment;
        std::optional<std::string> pattern;
        std::vector<std::optional<Texts>> format;
    };
    // A nullopt pattern means the segment ends with no pattern. For example, "plain_pattern" keeps
    // "shots" both as its pattern and as its one format expression, while "format_cases" has no
    // pattern and four entries, the second without expressions.
    const Case cases[] = {
        {"options", "(a|b.c)", {}},
        {"options_empty", "()", {}},
        {"options_after_bad_pattern", "(x)", {}},
        {"target", "sh\\d+", {Texts{"{shot}"}}},
        {"targets", "(\\w+)_(\\d+)", {}},
        {"plain_pattern", "shots", {Texts{"shots"}}},
        {"regex_pattern", "v\\d+", {}},
        {"bad_format", std::nullopt, {Texts{"{x}"}}},
        {"format_string", std::nullopt, {Texts{"{name}"}}},
        {"format_object", std::nullopt, {Texts{"a", "b"}}},
        {"format_object_single", std::nullopt, {Texts{"one"}}},
        {"format_strings", std::nullopt, {Texts{"a", "b"}}},
        {"format_empty_array", "plain", {Texts{}}},
        {"format_cases", std::nullopt, {Texts{"b"}, std::nullopt, Texts{"c"}, Texts{"d"}}},
        {"parse_object_with_targets", std::nullopt, {Texts{"{t}"}}},
        {"parse_target", std::nullopt, {Texts{"{extra}"}}},
    };
    for (const Case& c : cases) {
        // Labels each failure with the segment name, since one loop covers all cases.
        SCOPED_TRACE(c.segment);
        const TarvoSegment& segment = named(roots, c.segment);
        EXPECT_EQ(segment.pattern, c.pattern);
        std::vector<std::optional<Texts>> format;
        // Reduces each format Context to its expressions so the whole list compares in one
        // EXPECT_EQ.
        for (const Context& entry : segment.format) format.push_back(expressionsOf(entry));
        EXPECT_EQ(format, c.format);
        expectEntryShape(segment.format);
        expectEntryShape(segment.parse);
        // Format entries never carry a "targets" key, unlike parse entries in the object and array
        // forms.
        for (const Context& entry : segment.format) EXPECT_EQ(entry.count("targets"), 0u);
    }
}

TEST(SegmentReaderTest, FlagsFromNamesAndSwitches) {
    struct Case {
        const char* object;
        unsigned flags;
    };
    // Each expected value is the whole flag set as an unsigned, so a stray extra bit fails as well
    // as a missing one. A plain string for "flags", an empty list, and the name "has_partitions"
    // all leave 0.
    const Case cases[] = {
        {R"({"flags": ["readonly", "Omit", "fallback"], "is_deprecated": true})", 67},
        {R"({"flags": "omit"})", 0},
        {R"({"flags": []})", 0},
        {R"({"flags": ["deprecated", "readonly", "promote", "omit", "intermediate", "fallback"]})", 95},
        {R"({"flags": ["has_partitions"]})", 0},
        {R"({"deprecated": 1, "is_intermediate": true, "is_readonly": false, "is_fallback": null})", 17},
        {R"({"is_readonly": true, "is_fallback": 2.5})", 66},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        // Casts the flag enum to unsigned so it compares with the plain numbers of the table.
        EXPECT_EQ(static_cast<unsigned>(readSegment(c.object)->flags), c.flags);
    }
    // A switch given as a string cannot convert to a bool, and jsoncpp reports wrong-typed
    // conversions with Json::LogicError.
    EXPECT_THROW(readSegment(R"({"is_readonly": "yes"})"), Json::LogicError);
    // A flag list entry that is an object instead of a name raises the same way.
    EXPECT_THROW(readSegment(R"({"flags": [{"omit": true}]})"), Json::LogicError);
}

TEST(SegmentReaderTest, SegmentTargetsFromTargetsAndTarget) {
    const Json::Value document = test::readSchemaFixture("segment_forms.tarvo");
    const Segments roots = parseRootSegments(document["paths"], kNoTemplates);

    // A lone "target" becomes a one-entry targets map with no group and the variable "value". It
    // also becomes the segment's endpoint.
    const TarvoSegment& single = named(roots, "target");
    ASSERT_EQ(single.targets.size(), 1u);
    EXPECT_FALSE(single.targets.at("shot").group);
    EXPECT_EQ(single.targets.at("shot").variable, "value");
    EXPECT_EQ(single.endpoint, "shot");

    const auto& targets = named(roots, "targets").targets;
    // The six entries show the defaults on "d": no group, no variable, type "string", not an
    // array. They also show that a group and a variable can both be kept, as on "e".
    ASSERT_EQ(targets.size(), 6u);
    EXPECT_EQ(targets.at("a").variable, "va");
    EXPECT_FALSE(targets.at("a").group);
    // `group` is a variant, either an int capture index ("b") or a string group name ("c").
    EXPECT_EQ(std::get<int>(*targets.at("b").group), 2);
    EXPECT_EQ(targets.at("b").type, "int");
    EXPECT_EQ(std::get<std::string>(*targets.at("c").group), "name");
    EXPECT_FALSE(targets.at("d").group);
    EXPECT_FALSE(targets.at("d").variable);
    EXPECT_EQ(targets.at("d").type, "string");
    EXPECT_FALSE(targets.at("d").is_array);
    EXPECT_EQ(std::get<int>(*targets.at("e").group), 1);
    EXPECT_EQ(targets.at("e").variable, "ignored");
    EXPECT_TRUE(targets.at("e").is_array);
    EXPECT_FALSE(targets.at("f").group);

    // "targets" of any kind hides "target".
    EXPECT_TRUE(readSegment(R"({"targets": 5, "target": "t"})")->targets.empty());
}

TEST(SegmentReaderTest, ParseEntryObjectFormAddsMissingTargets) {
    const Json::Value document = test::readSchemaFixture("segment_forms.tarvo");
    const Segments roots = parseRootSegments(document["paths"], kNoTemplates);

    const TarvoSegment& segment = named(roots, "parse_object");
    ASSERT_EQ(segment.parse.size(), 1u);
    // The object form gives exactly one parse entry.
    const Context& entry = segment.parse[0];
    EXPECT_EQ(expressionsOf(entry), Texts{"$f({value}) -> out"});
    // The object form stores "when" with no value, since it does not read a condition.
    EXPECT_TRUE(heldEmpty(entry, "when"));
    // The entry keeps its own targets as raw Context values. A string value stays a string
    // ("out"), and an object stays a nested Context with its "group", "type" and "is_array".
    const Context& entryTargets = contextAt(entry, "targets");
    ASSERT_EQ(entryTargets.size(), 2u);
    EXPECT_EQ(std::any_cast<std::string>(entryTargets.at("out")), "o");
    const Context& described = contextAt(entryTargets, "n");
    EXPECT_EQ(std::any_cast<int>(described.at("group")), 2);
    EXPECT_EQ(std::any_cast<std::string>(described.at("type")), "int");
    EXPECT_EQ(std::any_cast<bool>(described.at("is_array")), true);

    // Because the segment had no targets of its own, the entry's targets were copied into
    // segment.targets and converted to the typed form.
    ASSERT_EQ(segment.targets.size(), 2u);
    EXPECT_EQ(segment.targets.at("out").variable, "o");
    EXPECT_EQ(std::get<int>(*segment.targets.at("n").group), 2);
    EXPECT_EQ(segment.targets.at("n").type, "int");
    EXPECT_TRUE(segment.targets.at("n").is_array);
    // Reading parse entries adds no format entries.
    EXPECT_TRUE(segment.format.empty());

    // With targets of its own the segment keeps them; "expressions" wins over "expression".
    const TarvoSegment& own = named(roots, "parse_object_with_targets");
    EXPECT_EQ(expressionsOf(own.parse.at(0)), (Texts{"a", "b"}));
    // The entry keeps its one target, and the segment's own single target "t" is not replaced or
    // added to.
    EXPECT_EQ(contextAt(own.parse.at(0), "targets").size(), 1u);
    EXPECT_EQ(own.targets.size(), 1u);
    EXPECT_EQ(own.targets.count("t"), 1u);

    // A "target" of the entry joins the segment's targets even when it has some.
    const TarvoSegment& extra = named(roots, "parse_target");
    // An entry "target" is not stored under the entry's "targets". It goes straight into the
    // segment's targets with the variable "value", as a segment-level "target" would.
    EXPECT_EQ(extra.parse.at(0).count("targets"), 0u);
    EXPECT_EQ(extra.targets.size(), 2u);
    EXPECT_EQ(extra.targets.at("extra").variable, "value");

    // Non-string, non-list expressions still give an entry, only without an "expressions" key.
    const auto minimal = readSegment(R"({"parse": {"expressions": 5}})");
    ASSERT_EQ(minimal->parse.size(), 1u);
    EXPECT_FALSE(expressionsOf(minimal->parse[0]));
    // A parse value that is neither an object nor an array is ignored, leaving no entries.
    EXPECT_TRUE(readSegment(R"({"parse": "text"})")->parse.empty());

    // In the object form's targets a string "group" raises, although segment-level targets accept
    // one (target "c" above).
    EXPECT_THROW(readSegment(R"({"parse": {"targets": {"x": {"group": "name"}}}})"), Json::LogicError);
}

TEST(SegmentReaderTest, ParseEntryArrayForm) {
    const Json::Value document = test::readSchemaFixture("segment_forms.tarvo");
    const Segments roots = parseRootSegments(document["paths"], kNoTemplates);
    const TarvoSegment& segment = named(roots, "parse_array");

    // The array form gives one entry per array element, each with the common "when" and "parsed"
    // shape.
    ASSERT_EQ(segment.parse.size(), 4u);
    expectEntryShape(segment.parse);
    EXPECT_EQ(expressionsOf(segment.parse[0]), Texts{"p"});
    EXPECT_EQ(contextAt(segment.parse[0], "targets").size(), 1u);
    // Entry 1 has exactly two keys. expectEntryShape has shown these are "when" and "parsed", so
    // it has neither expressions nor targets.
    EXPECT_EQ(segment.parse[1].size(), 2u);
    EXPECT_EQ(expressionsOf(segment.parse[2]), Texts{});
    // A list with a non-string element is still read; the stored texts here are "x" and "2".
    EXPECT_EQ(expressionsOf(segment.parse[3]), (Texts{"x", "2"}));
    // Entries of the array form never add segment targets.
    EXPECT_TRUE(segment.targets.empty());

    // An expressions object with a member cannot convert to text and raises. An empty object (next
    // line) has no members to convert and gives an empty list.
    EXPECT_THROW(readSegment(R"({"parse": [{"expressions": {"a": "b"}}]})"), Json::LogicError);
    EXPECT_EQ(expressionsOf(readSegment(R"({"parse": [{"expressions": {}}]})")->parse.at(0)), Texts{});
}

TEST(SegmentReaderTest, FormatCasesCarryConditions) {
    const Json::Value document = test::readSchemaFixture("segment_forms.tarvo");
    const Segments roots = parseRootSegments(document["paths"], kNoTemplates);

    const auto& cases = named(roots, "format_cases").format;
    ASSERT_EQ(cases.size(), 4u);
    // A format case's condition is a Context with a "keys" list and an optional "exists" bool.
    const Context& first = contextAt(cases[0], "when");
    EXPECT_EQ(std::any_cast<Texts>(first.at("keys")), Texts{"k"});
    EXPECT_EQ(std::any_cast<bool>(first.at("exists")), false);
    const Context& second = contextAt(cases[1], "when");
    EXPECT_EQ(std::any_cast<Texts>(second.at("keys")), (Texts{"x", "y"}));
    // "exists" is stored only when the case gives it; it gets no default.
    EXPECT_EQ(second.count("exists"), 0u);
    // A condition given with no members is stored as an empty Context. This differs from a case
    // with no condition at all (next line), whose "when" holds nothing.
    EXPECT_TRUE(contextAt(cases[2], "when").empty());
    EXPECT_TRUE(heldEmpty(cases[3], "when"));

    // The object form does not read "when".
    EXPECT_TRUE(heldEmpty(named(roots, "format_object").format.at(0), "when"));
}

TEST(SegmentReaderTest, PlainMembers) {
    const Json::Value document = test::readSchemaFixture("segment_forms.tarvo");
    const Segments roots = parseRootSegments(document["paths"], kNoTemplates);
    const TarvoSegment& segment = named(roots, "extras");

    // Every key is stored as text; the last one reads as "4".
    EXPECT_EQ(segment.format_update_keys, (Texts{"a.b", "c", "4"}));
    ASSERT_EQ(segment.placeholders.size(), 1u);
    EXPECT_EQ(std::any_cast<std::string>(segment.placeholders.at("p")), "x");
    EXPECT_EQ(segment.partition_segmenter, "seg");
    EXPECT_TRUE(segment.ordered_partitions);
    // Neither "partition_segmenter" nor "ordered_partitions" sets HAS_PARTITIONS. That flag
    // follows only the "partitions" member (see Partitions).
    EXPECT_FALSE(hasFlag(segment.flags, SegmentFlags::HAS_PARTITIONS));

    // A null JSON value reads as a segment with every member at its default except the given name.
    const auto defaults = parseSegmentFromJson("d", Json::Value(), kNoTemplates);
    EXPECT_EQ(defaults->name, "d");
    EXPECT_FALSE(defaults->pattern);
    EXPECT_TRUE(defaults->format.empty());
    EXPECT_TRUE(defaults->branches.empty());
    EXPECT_FALSE(defaults->partition_segmenter);
}

TEST(SegmentReaderTest, RootSegmentsComeInNameOrder) {
    const Json::Value document = test::readSchemaFixture("document_keys.tarvo");
    // Roots come out in byte order of their names, so the uppercase "B" sorts before "a".
    EXPECT_EQ(namesOf(parseRootSegments(document["paths"], kNoTemplates)), (Texts{"B", "a", "b"}));
    // A "paths" value that is an array rather than an object gives no roots.
    EXPECT_TRUE(parseRootSegments(parseJsonText("[{}]"), kNoTemplates).empty());
}

TEST(SegmentReaderTest, TemplateChains) {
    const Json::Value document = test::readSchemaFixture("template_chain.tarvo");
    const Segments roots = parseRootSegments(document["paths"], test::templatesOf(document));

    // A -> B -> A stops when A comes round again; the segment's own pattern wins.
    const TarvoSegment& cycle = named(roots, "cycle");
    // The segment's own pattern is kept although templates A and B are merged under it. The A to B
    // to A cycle ends the chain instead of repeating.
    EXPECT_EQ(cycle.pattern, "x");
    EXPECT_EQ(cycle.endpoint, "e");
    EXPECT_EQ(cycle.flags, SegmentFlags::OMIT);
    EXPECT_EQ(cycle.template_name, "A");

    const TarvoSegment& missing = named(roots, "missing");
    // An unknown template name is still recorded, but it fills in nothing.
    EXPECT_EQ(missing.template_name, "missing");
    EXPECT_FALSE(missing.pattern);
    EXPECT_TRUE(missing.format.empty());

    // Nested objects merge member by member under the segment's own members.
    const TarvoSegment& merged = named(roots, "merged");
    EXPECT_EQ(merged.pattern, "[a-z]+");
    EXPECT_EQ(std::get<int>(*merged.targets.at("kind").group), 1);
    EXPECT_EQ(merged.targets.at("kind").type, "int");
    EXPECT_EQ(merged.targets.at("name").variable, "value");
    // "p" comes from the segment and "q" from the template, so the placeholder objects merge key
    // by key rather than one replacing the other.
    EXPECT_EQ(std::any_cast<std::string>(merged.placeholders.at("p")), "from segment");
    EXPECT_EQ(std::any_cast<std::string>(merged.placeholders.at("q")), "kept");
    EXPECT_EQ(expressionsOf(merged.format.at(0)), Texts{"{name}"});

    // The kept name is the first of the chain; later templates fill what is left.
    const TarvoSegment& chain = named(roots, "chain");
    EXPECT_EQ(chain.template_name, "version");
    EXPECT_EQ(chain.pattern, "v\\d+");
    EXPECT_EQ(chain.endpoint, "v");
    // Targets from every template of the chain add up to three entries.
    EXPECT_EQ(chain.targets.size(), 3u);
    EXPECT_EQ(expressionsOf(chain.format.at(0)), Texts{"{name}"});

    const TarvoSegment& children = named(roots, "children");
    // Children read from "paths" sit under the empty branch key "".
    const Segments& below = children.branches.at("");
    EXPECT_EQ(namesOf(below), (Texts{"child", "other"}));
    EXPECT_EQ(named(below, "child").pattern, "c");
    // The child's endpoint differs from its name, so the segment's own endpoint member overrides
    // the one its template gives.
    EXPECT_EQ(named(below, "child").endpoint, "renamed");

    // A null pattern replaces the template's, so "options" applies.
    EXPECT_EQ(named(roots, "options_over_template_pattern").pattern, "(x|y)");
}

TEST(SegmentReaderTest, SwitchBranchesAndEndpoints) {
    const Json::Value document = test::readSchemaFixture("switch_partitions.tarvo");
    const Segments roots = parseRootSegments(document["paths"], kNoTemplates);

    // Segment "b" sits under the first root's "" branch.
    const TarvoSegment& b = named(roots.at(0)->branches.at(""), "b");
    Texts keys;
    for (const auto& [key, segments] : b.branches) keys.push_back(key);
    // Branch keys come back in map order, which is byte order of the switch values, so "1" and "7"
    // sort before the words.
    EXPECT_EQ(keys, (Texts{"1", "7", "empty", "film"}));
    EXPECT_EQ(namesOf(b.branches.at("film")), Texts{"c"});
    EXPECT_EQ(namesOf(b.branches.at("1")), Texts{"x"});
    EXPECT_EQ(namesOf(b.branches.at("7")), Texts{"seven"});
    // A switch case with no children still gets its key, holding an empty list.
    EXPECT_TRUE(b.branches.at("empty").empty());
    // Endpoints named by switch cases collect in branch_endpoints, keyed by variable.
    EXPECT_EQ(b.branch_endpoints, (VariableMap{{"v", "ep"}}));

    EXPECT_TRUE(named(roots, "none").branches.empty());
    // Every switch element must be an object. A number element raises, and so does a value given
    // as a list.
    EXPECT_THROW(readSegment(R"({"switch": [{"value": "a"}, 5]})"), Json::LogicError);
    EXPECT_THROW(readSegment(R"({"switch": [{"value": ["a"]}]})"), Json::LogicError);
}

TEST(SegmentReaderTest, Partitions) {
    const Json::Value document = test::readSchemaFixture("switch_partitions.tarvo");
    const Segments roots = parseRootSegments(document["paths"], kNoTemplates);

    const TarvoSegment& query = named(roots, "query");
    // Unnamed partitions are named "partition_" plus their position. The one at position 0 keeps
    // its own name "n".
    EXPECT_EQ(namesOf(query.partitions), (Texts{"n", "partition_1", "partition_2"}));
    EXPECT_TRUE(hasFlag(query.flags, SegmentFlags::HAS_PARTITIONS));
    EXPECT_EQ(query.partitions[0]->pattern, "n=\\w+");
    EXPECT_FALSE(query.partitions[2]->pattern);

    const TarvoSegment& keyed = named(roots, "keyed");
    EXPECT_EQ(namesOf(keyed.partitions), (Texts{"y", "z"}));
    EXPECT_TRUE(hasFlag(keyed.flags, SegmentFlags::HAS_PARTITIONS));

    const TarvoSegment& none = named(roots, "none");
    EXPECT_TRUE(none.partitions.empty());
    // An empty partitions list still sets HAS_PARTITIONS, and that flag alone.
    EXPECT_EQ(none.flags, SegmentFlags::HAS_PARTITIONS);

    // A partitions value that is not an array sets no flag at all.
    EXPECT_EQ(readSegment(R"({"partitions": "x"})")->flags, SegmentFlags::NONE);
    // Every element of a partitions array must be an object; the string "p" raises.
    EXPECT_THROW(readSegment(R"({"partitions": [{}, "p"]})"), Json::LogicError);
}

TEST(SegmentReaderTest, EndpointsAndParentLinks) {
    const Json::Value document = test::readSchemaFixture("switch_partitions.tarvo");
    Segments roots = parseRootSegments(document["paths"], kNoTemplates);

    const auto endpoints = extractEndpoints(roots, "");
    // Each endpoint maps to the dotted paths of the segments that declare it, in tree order.
    // Segments inside a partition are reached through the partition's name, as
    // "query.partition_1.inner".
    EXPECT_EQ(endpoints, (std::map<std::string, Texts>{
                             {"e", {"a", "a.b"}},
                             {"f", {"a.b.c"}},
                             {"q", {"query.n", "query.partition_1.inner"}},
                         }));
    // A non-empty prefix is joined to every path with a dot.
    EXPECT_EQ(extractEndpoints(roots, "root").at("f"), Texts{"root.a.b.c"});

    // A null parent leaves the roots without a parent. Their children and partitions get weak
    // links to the segments that hold them.
    applyCascadeUpdates(roots, nullptr);
    const auto& a = roots.at(0);
    EXPECT_TRUE(a->parent.expired());
    const auto& b = a->branches.at("").at(0);
    EXPECT_EQ(b->parent.lock(), a);
    EXPECT_EQ(b->branches.at("film").at(0)->parent.lock(), b);
    const TarvoSegment& query = named(roots, "query");
    const auto& partition = query.partitions.at(1);
    // The partition's parent is compared by address, since `query` is a reference and not a shared
    // pointer.
    EXPECT_EQ(partition->parent.lock().get(), &query);
    EXPECT_EQ(partition->branches.at("").at(0)->parent.lock(), partition);

    // A given parent is linked to the segments themselves.
    Segments children = {std::make_shared<TarvoSegment>()};
    // When a parent is given, the listed segments themselves are linked to it, not only their
    // descendants.
    applyCascadeUpdates(children, a);
    EXPECT_EQ(children[0]->parent.lock(), a);
}

TEST(SegmentReaderTest, SegmentValuesOfTheWrongKindRaise) {
    // The cases are, in order: a segment value that is not an object, options that are not text, a
    // non-bool "ordered_partitions", nested format_update_keys, a child that is not an object, and
    // a condition key that is not text. Each raises Json::LogicError.
    const char* objects[] = {
        R"("text")",
        R"([1])",
        R"({"options": [{"a": 1}]})",
        R"({"ordered_partitions": "yes"})",
        R"({"format_update_keys": [[1]]})",
        R"({"paths": {"child": 5}})",
        R"({"format": [{"expression": "x", "when": {"keys": [{}]}}]})",
    };
    for (const char* object : objects) {
        SCOPED_TRACE(object);
        EXPECT_THROW(readSegment(object), Json::LogicError);
    }
}

// A template whose own nested segments use it again would be expanded
// without end; the read fails instead, naming the template.
TEST(SegmentReaderTest, TemplateThatContainsItselfFailsToRead) {
    const Json::Value document = test::readSchemaFixture("template_cycles.tarvo");
    const SegmentTemplates templates = test::templatesOf(document);

    struct Case {
        const char* object;
        const char* named;
    };
    const Case cases[] = {
        {R"({"template": "direct"})", "Template 'direct'"},
        {R"({"template": "direct", "pattern": "x"})", "Template 'direct'"},
        {R"({"template": "via_switch"})", "Template 'via_switch'"},
        {R"({"template": "via_partitions"})", "Template 'via_partitions'"},
        {R"({"template": "outer"})", "Template 'inner'"},
        {R"({"template": "head"})", "Template 'head'"},
        {R"({"paths": {"x": {"switch": [{"paths": {"y": {"template": "direct"}}}]}}})", "Template 'direct'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        try {
            readSegment(c.object, templates);
            ADD_FAILURE() << "read succeeded";
        } catch (const Json::LogicError& error) {
            // HasSubstr checks only the template's name, so the rest of the message may change.
            EXPECT_THAT(error.what(), ::testing::HasSubstr(c.named));
        }
    }

    Json::Value paths = document["paths"];
    // A single bad root makes the whole parseRootSegments call fail, rather than dropping that
    // root.
    paths["bad"]["template"] = "direct";
    EXPECT_THROW(parseRootSegments(paths, templates), Json::LogicError);
}

TEST(SegmentReaderTest, TemplateReusedAtSeveralDepthsStillReads) {
    const Json::Value document = test::readSchemaFixture("template_cycles.tarvo");
    // These trees use the same template several times, along separate paths or at several depths,
    // and must read without raising.
    const Segments roots = parseRootSegments(document["paths"], test::templatesOf(document));

    const TarvoSegment& reused = named(roots, "reused");
    const TarvoSegment& below = named(reused.branches.at(""), "below");
    const TarvoSegment& deeper = named(below.branches.at(""), "deeper");
    EXPECT_EQ(deeper.template_name, "word");
    EXPECT_EQ(deeper.pattern, "[a-z]+");

    const TarvoSegment& nested = named(roots, "nested_templates");
    const TarvoSegment& sub = named(nested.branches.at(""), "sub");
    EXPECT_EQ(namesOf(sub.branches.at("")), Texts{"leaf"});
    EXPECT_EQ(named(sub.branches.at(""), "leaf").template_name, "word");

    // The segment's own member replaces the template's self-reference.
    const TarvoSegment& broken = named(roots, "overlay_breaks_loop");
    // The segment's own "paths" replaces the template's self-reference, so "again" ends at "word"
    // instead of looping.
    EXPECT_EQ(named(broken.branches.at(""), "again").template_name, "word");
}

TEST(SegmentReaderTest, TemplateCycleIsFoundThroughValuesThatDifferFromThemselves) {
    // NaN compares unequal to itself, which must not hide the repeat.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    SegmentTemplates templates;
    // Template t holds a NaN weight and, as a child, a segment that again uses t with the same
    // NaN. A repeat test comparing these JSON values with == would never find them equal.
    templates["t"]["weight"] = nan;
    Json::Value inner(Json::objectValue);
    inner["template"] = "t";
    inner["weight"] = nan;
    templates["t"]["paths"]["again"] = inner;

    EXPECT_THROW(readSegment(R"({"template": "t"})", templates), Json::LogicError);
}


// Templates named "T0" to "T<count - 1>"; each one's members come from `members`
// given the name of the next template (the last one gets an empty name).
template <typename Members>
SegmentTemplates templateChain(int count, Members members) {
    SegmentTemplates templates;
    for (int i = 0; i < count; ++i) {
        // The last template gets an empty name, so usingTemplate gives its child no template and
        // the chain ends there.
        const std::string next = i + 1 < count ? "T" + std::to_string(i + 1) : "";
        templates["T" + std::to_string(i)] = members(i, next);
    }
    return templates;
}

Json::Value usingTemplate(const std::string& name) {
    Json::Value object(Json::objectValue);
    // An empty name gives a bare object, which ends a chain.
    if (!name.empty()) object["template"] = name;
    return object;
}

// Returns the message of a std::length_error, or "no error" when the read succeeds, so the EXPECT
// shows which happened. Any other exception propagates and fails the test.
std::string lengthErrorOf(const Json::Value& object, const SegmentTemplates& templates) {
    try {
        parseSegmentFromJson("s", object, templates);
    } catch (const std::length_error& error) {
        return error.what();
    }
    return "no error";
}

TEST(SegmentReaderTest, TemplatesNestedPastTheDepthBoundFailToRead) {
    // Each template's child uses the next one: one level per template.
    const auto nested = [](int, const std::string& next) {
        Json::Value paths(Json::objectValue);
        paths["c"] = usingTemplate(next);
        return std::map<std::string, Json::Value>{{"pattern", "p"}, {"paths", paths}};
    };
    // 20000 templates reach far past the bound, so reading must stop at the bound rather than at
    // the chain's end.
    const SegmentTemplates chain = templateChain(20000, nested);
    // The root "s" is level 1, and the child "c" of template Ti is level i + 2. The child of T255
    // is therefore level 257, the first one past the 256-level limit.
    EXPECT_EQ(lengthErrorOf(usingTemplate("T0"), chain),
              "Segment tree passes the limit of 256 levels at segment 'c' (level 257) of template 'T255'");

    // Right at the bound the tree is read whole.
    const SegmentTemplates fits = templateChain(static_cast<int>(kMaxSegmentDepth) - 1, nested);
    auto segment = parseSegmentFromJson("s", usingTemplate("T0"), fits);
    std::size_t depth = 1;
    // Walks the "" branch down one child per level, counting "s" as level 1.
    while (segment->branches.count("") > 0) {
        segment = segment->branches.at("").front();
        ++depth;
    }
    EXPECT_EQ(depth, kMaxSegmentDepth);  // the last template's child names no template
}

TEST(SegmentReaderTest, LongChainOfTemplatesUsingTemplatesReadsAsOneSegment) {
    // Each template names the next as its own template and adds one placeholder.
    const SegmentTemplates chain = templateChain(20000, [](int i, const std::string& next) {
        Json::Value placeholders(Json::objectValue);
        placeholders["p" + std::to_string(i)] = "v";
        std::map<std::string, Json::Value> members{{"placeholders", placeholders}};
        if (!next.empty()) members["template"] = next;
        return members;
    });
    Json::Value object = usingTemplate("T0");
    // The segment's own "p5" wins over the "v" from T5.
    object["placeholders"]["p5"] = "own";
    const auto segment = parseSegmentFromJson("s", object, chain);
    EXPECT_EQ(segment->template_name, "T0");
    // One placeholder from each of the 20000 templates, with p5 counted once.
    EXPECT_EQ(segment->placeholders.size(), 20000u);
    EXPECT_EQ(std::any_cast<std::string>(segment->placeholders.at("p5")), "own");
    EXPECT_EQ(std::any_cast<std::string>(segment->placeholders.at("p19999")), "v");
}

TEST(SegmentReaderTest, TemplatesThatDoubleAtEveryStepFailToRead) {
    // 2^40 segments if expanded; the bound stops the reading early.
    const SegmentTemplates doubling = templateChain(40, [](int, const std::string& next) {
        Json::Value paths(Json::objectValue);
        paths["a"] = usingTemplate(next);
        paths["b"] = usingTemplate(next);
        return std::map<std::string, Json::Value>{{"pattern", "p"}, {"paths", paths}};
    });
    // A regex, because the message pins the byte limit but not which segment, level or template
    // reaches it first.
    EXPECT_THAT(lengthErrorOf(usingTemplate("T0"), doubling),
                ::testing::MatchesRegex("Segment tree passes the limit of 67108864 bytes expanded at "
                                        "segment '[ab]' \\(level [0-9]+\\) of template 'T[0-9]+'"));

    // The bound counts the text that templates copy, not only the segments.
    Json::Value large = usingTemplate("big");
    // Starting at T6, the six templates T6 to T11 each have four children, so 4^6 = 4096 segments
    // use "big". Their 1 MiB patterns add up to about 4 GiB, past the 67108864-byte limit (64
    // copies). There are only about 5461 segments, so bytes, not segment count, trip the bound.
    SegmentTemplates heavy = templateChain(12, [](int, const std::string& next) {
        Json::Value paths(Json::objectValue);
        for (const char* name : {"a", "b", "c", "d"}) paths[name] = usingTemplate(next.empty() ? "big" : next);
        return std::map<std::string, Json::Value>{{"paths", paths}};
    });
    heavy["big"]["pattern"] = std::string(1 << 20, 'x');
    EXPECT_THAT(lengthErrorOf(usingTemplate("T6"), heavy), ::testing::HasSubstr("bytes expanded"));
}

TEST(SegmentReaderTest, OneBudgetBoundsEveryTreeReadWithIt) {
    // 4^7 segments: well below the bound once, past it when read often enough.
    const SegmentTemplates fan = templateChain(7, [](int, const std::string& next) {
        Json::Value paths(Json::objectValue);
        for (const char* name : {"a", "b", "c", "d"}) paths[name] = usingTemplate(next);
        return std::map<std::string, Json::Value>{{"paths", paths}};
    });
    // One SegmentBudget is passed to every read, so the expansion of all reads adds up against a
    // single limit.
    SegmentBudget budget;
    int read = 0;
    try {
        // Stops at the first read that exceeds the shared budget. `read` then counts the reads
        // that fit.
        for (; read < 1000; ++read) parseSegmentFromJson("s", usingTemplate("T0"), fan, budget);
    } catch (const std::length_error&) {
    }
    // More than one read fits, but the total passes the bound well before 1000 reads.
    EXPECT_GT(read, 1);
    EXPECT_LT(read, 1000);
}

}  // namespace
}  // namespace tarvo::core
