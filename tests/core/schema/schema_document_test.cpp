// Tests the document-level readers of a schema file.

#include "schema/schema_document.h"

#include <gtest/gtest.h>

#include <json/json.h>

#include "core/schema/schema_fixtures.h"

namespace tarvo::core {
namespace {

using test::parseJsonText;

// Besides failing on a missing key, std::any_cast throws when the stored type differs, so each
// check also pins down the type the parser stored.
template <typename T>
T held(const Context& context, const std::string& key) {
    const auto found = context.find(key);
    if (found == context.end()) throw std::runtime_error("no key " + key);
    return std::any_cast<T>(found->second);
}

TEST(SchemaDocumentTest, SchemaInfoReadsEveryDescriptionKey) {
    const Json::Value document = test::readSchemaFixture("document_keys.tarvo");
    // The path argument is stored verbatim in info.path.
    const TarvoSchemaInfo info = parseSchemaInfo(document, "/schemas/shots.tarvo");

    EXPECT_EQ(info.path, "/schemas/shots.tarvo");
    EXPECT_EQ(info.uid, "studio.shots");
    EXPECT_EQ(info.root_path, "/projects");
    EXPECT_EQ(info.path_pattern, "(?i)\\.exr$");
    EXPECT_EQ(info.segmenter_uid, "tarvo.segmenters.FilesystemSegmenter");
    // A non-string "extends" gives way to "inherits".
    EXPECT_EQ(info.extends, "studio.base");
    // Functor uids keep list order, and aliases map each short name to a uid.
    EXPECT_EQ(info.functor_uids, (std::vector<std::string>{"tarvo.functors.Upper", "studio.Lexicon"}));
    EXPECT_EQ(info.functor_aliases, (VariableMap{{"lex", "studio.Lexicon"}, {"up", "tarvo.functors.Upper"}}));
    EXPECT_TRUE(info.endpoints.empty());

    ASSERT_EQ(info.context_filters.size(), 2u);
    const Context& filter = info.context_filters[0];
    // The first filter's three values are all stored as std::string.
    EXPECT_EQ(filter.size(), 3u);
    EXPECT_EQ(held<std::string>(filter, "kind"), "sh.*");
    EXPECT_EQ(held<std::string>(filter, "n"), "3");
    EXPECT_EQ(held<std::string>(filter, "final"), "true");
    EXPECT_TRUE(info.context_filters[1].empty());
}

TEST(SchemaDocumentTest, SchemaInfoDefaultsAndParentChoice) {
    struct Case {
        const char* document;
        std::optional<std::string> extends;
    };
    // A string "extends" wins over "inherits", even an empty one. A non-string "extends" with no
    // "inherits" leaves the parent unset.
    const Case cases[] = {
        {R"({})", std::nullopt},
        {R"({"extends": "a", "inherits": "b"})", "a"},
        {R"({"inherits": "b"})", "b"},
        {R"({"extends": 7})", std::nullopt},
        {R"({"extends": "", "inherits": "b"})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        const TarvoSchemaInfo info = parseSchemaInfo(parseJsonText(c.document), "");
        EXPECT_EQ(info.extends, c.extends);
        // An empty path argument still yields a present optional that holds "".
        ASSERT_TRUE(info.path.has_value());
        EXPECT_EQ(*info.path, "");
        EXPECT_EQ(info.uid, "");
    }

    // Keys of the wrong kind are ignored rather than failing the document.
    const TarvoSchemaInfo info = parseSchemaInfo(
        parseJsonText(R"({"uid": 5, "functors": {"uid": "x"}, "aliases": ["x"], "context_filters": {}})"), "p");
    // A number under "uid" is converted to its text rather than rejected.
    EXPECT_EQ(info.uid, "5");
    EXPECT_TRUE(info.functor_uids.empty());
    EXPECT_TRUE(info.functor_aliases.empty());
    EXPECT_TRUE(info.context_filters.empty());
}

TEST(SchemaDocumentTest, SchemaInfoRaisesOnValuesWithoutText) {
    // Each document holds an array or object where text is needed, a non-object filter entry, or
    // is not an object at all; each must throw Json::LogicError rather than be skipped.
    const char* documents[] = {
        R"({"uid": ["a"]})",
        R"({"root_path": {}})",
        R"({"context_filters": [{"kind": "x"}, 5]})",
        R"({"context_filters": [{"kind": ["x"]}]})",
        R"({"aliases": {"a": {"b": 1}}})",
        R"({"functors": [{"uid": ["x"]}]})",
        R"(["not", "an", "object"])",
    };
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        EXPECT_THROW(parseSchemaInfo(parseJsonText(document), "p"), Json::LogicError);
    }
}

TEST(SchemaDocumentTest, ConfigConvertsVariablesByType) {
    const Json::Value document = test::readSchemaFixture("document_keys.tarvo");
    // The config reader receives only the document's "config" member.
    const TarvoConfig config = parseConfig(document["config"]);

    EXPECT_TRUE(config.case_sensitive);
    const Context& variables = config.global_variables;
    EXPECT_EQ(held<int>(variables, "a"), 1);
    EXPECT_EQ(held<double>(variables, "b"), 2.5);
    EXPECT_EQ(held<bool>(variables, "c"), true);
    EXPECT_EQ(held<std::string>(variables, "d"), "x");
    EXPECT_EQ(held<std::vector<std::string>>(variables, "e"), (std::vector<std::string>{"p", "q"}));
    EXPECT_TRUE(held<Context>(variables, "f").empty());
    EXPECT_EQ(variables.count("h"), 0u);
    EXPECT_EQ(held<int>(variables, "i"), 2);
    // A value beyond int range is stored as double, while the lowest int value still fits and
    // stays int.
    EXPECT_EQ(held<int>(variables, "j"), 1000);
    EXPECT_EQ(held<double>(variables, "k"), 3000000000.0);
    EXPECT_EQ(held<int>(variables, "l"), -2147483648LL);
    EXPECT_TRUE(held<std::vector<std::string>>(variables, "m").empty());

    // Functor variables nest one Context per functor uid, and each holds its own Contexts.
    const Context lexicon = held<Context>(held<Context>(config.functor_variables, "studio.Lexicon"), "lexicon");
    EXPECT_EQ(held<std::vector<std::string>>(lexicon, "comp"), (std::vector<std::string>{"composite", "comp"}));
    EXPECT_TRUE(config.placeholder_variables.empty());
}

TEST(SchemaDocumentTest, ConfigDefaultsAndCaseSensitivity) {
    struct Case {
        const char* config;
        bool caseSensitive;
    };
    // A non-object config gives defaults. "case_sensitive" accepts null and the numbers 0 and 1 as
    // well as booleans.
    const Case cases[] = {
        {"null", false}, {"[true]", false},  {R"({})", false}, {R"({"case_sensitive": true})", true},
        {R"({"case_sensitive": 0})", false}, {R"({"case_sensitive": 1})", true},
        {R"({"case_sensitive": null})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        const TarvoConfig config = parseConfig(parseJsonText(c.config));
        EXPECT_EQ(config.case_sensitive, c.caseSensitive);
        EXPECT_TRUE(config.global_variables.empty());
    }
    // A string flag is not converted and throws.
    EXPECT_THROW(parseConfig(parseJsonText(R"({"case_sensitive": "yes"})")), Json::LogicError);
    // An array is not an object, so it converts to an empty Context.
    EXPECT_TRUE(jsonToContext(parseJsonText("[1, 2]")).empty());
}

TEST(SchemaDocumentTest, MergeLetsOverlayWinAndMergesObjects) {
    struct Case {
        const char* base;
        const char* overlay;
        const char* expected;
    };
    // Objects merge recursively and the overlay wins on conflicts; arrays are replaced, not
    // joined; an overlay null is kept as a member. A non-object overlay leaves the base; an object
    // overlay replaces a non-object base; two arrays give the base.
    const Case cases[] = {
        {R"({"a": {"x": 1, "y": 2}, "l": [1, 2]})", R"({"a": {"y": 3}, "l": [9], "n": null})",
         R"({"a": {"x": 1, "y": 3}, "l": [9], "n": null})"},
        {R"({"a": {"b": {"c": 1, "d": 2}}})", R"({"a": {"b": {"d": 3, "e": 4}}})",
         R"({"a": {"b": {"c": 1, "d": 3, "e": 4}}})"},
        {R"({"a": {"x": 1}})", R"({"a": "text"})", R"({"a": "text"})"},
        {R"({"a": "text"})", R"({"a": {"x": 1}})", R"({"a": {"x": 1}})"},
        {R"({"a": 1})", "5", R"({"a": 1})"},
        {R"({"a": 1})", "null", R"({"a": 1})"},
        {"5", R"({"a": 1})", R"({"a": 1})"},
        {"[1]", "[2]", "[1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " <- " + c.overlay);
        const Json::Value base = parseJsonText(c.base);
        const Json::Value overlay = parseJsonText(c.overlay);
        EXPECT_EQ(mergeJsonObjects(base, overlay), parseJsonText(c.expected));
        // The merge returns a new value and leaves both inputs unchanged.
        EXPECT_EQ(base, parseJsonText(c.base));
        EXPECT_EQ(overlay, parseJsonText(c.overlay));
    }
}

}  // namespace
}  // namespace tarvo::core
