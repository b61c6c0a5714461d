// Tests SchemaValidator and the JSON model it checks.

#include "tarvo/schema/schema_validator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include <spdlog/sinks/ostream_sink.h>

#include "core/schema/schema_fixtures.h"
#include "schema/validator_json.h"
#include "tarvo/logging.h"

namespace tarvo::core {
namespace {

using test::parseJsonText;
using test::schemaDataPath;
using ::testing::HasSubstr;

// Routes the loader's log into a string for the duration of a test.
class SchemaValidatorTest : public ::testing::Test {
protected:
    // Swaps the shared named logger's sinks for one that writes to log_. The pattern "%l: %v"
    // makes each line read "level: message", and the trace level lets info lines through too.
    void SetUp() override {
        logger_ = getLogger("tarvo.schema_loader");
        savedSinks_ = logger_->sinks();
        savedLevel_ = logger_->level();
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
        sink->set_pattern("%l: %v");
        logger_->sinks() = {sink};
        logger_->set_level(spdlog::level::trace);
    }

    // The logger is shared by name across tests, and the sink refers to log_, so the saved sinks
    // and level must be restored before the fixture dies.
    void TearDown() override {
        logger_->sinks() = savedSinks_;
        logger_->set_level(savedLevel_);
    }

    std::string log() const { return log_.str(); }

    std::shared_ptr<spdlog::logger> logger_;
    std::vector<spdlog::sink_ptr> savedSinks_;
    // Only a placeholder; SetUp overwrites it before any use.
    spdlog::level::level_enum savedLevel_ = spdlog::level::off;
    std::ostringstream log_;
};

TEST_F(SchemaValidatorTest, NothingLoaded) {
    const SchemaValidator validator;
    EXPECT_FALSE(validator.isLoaded());
    std::string error;
    EXPECT_FALSE(validator.validate(parseJsonText(R"({"uid": "x"})"), error));
    EXPECT_EQ(error, "No schema loaded for validation");
}

TEST_F(SchemaValidatorTest, LoadFailuresAreLoggedAndKeepThePreviousSchema) {
    SchemaValidator validator;
    const std::string missing = schemaDataPath("no_such_schema.json");
    EXPECT_FALSE(validator.loadSchema(missing));
    // Exact equality: a failed open writes this one line and nothing else.
    EXPECT_EQ(log(), "error: Could not open schema file: " + missing + "\n");
    EXPECT_FALSE(validator.isLoaded());

    const std::string good = schemaDataPath("validator_schema.json");
    ASSERT_TRUE(validator.loadSchema(good));
    // The log accumulates across calls, so later checks only look for a substring.
    EXPECT_THAT(log(), HasSubstr("info: Loaded JSON Schema from: " + good + "\n"));

    const std::string commented = schemaDataPath("validator_schema_with_comment.json");
    EXPECT_FALSE(validator.loadSchema(commented));
    EXPECT_THAT(log(), HasSubstr("error: Failed to parse schema file " + commented + ": "));
    // A failed parse keeps the schema loaded before it.
    EXPECT_TRUE(validator.isLoaded());

    // The earlier schema still applies: it requires "name".
    std::string error;
    EXPECT_FALSE(validator.validate(parseJsonText(R"({"uid": "x"})"), error));
    EXPECT_EQ(error, "Missing required field: name");
}

TEST_F(SchemaValidatorTest, SupportedKeywords) {
    SchemaValidator validator;
    ASSERT_TRUE(validator.loadSchema(schemaDataPath("validator_schema.json")));

    struct Case {
        const char* document;
        const char* error;  // empty when the document is valid
    };
    // The expected messages show the check order: the document must be an object, then have a
    // string uid, then carry the required fields, then each typed property.
    const Case cases[] = {
        {R"(["uid"])", "Document must be a JSON object"},
        {R"("text")", "Document must be a JSON object"},
        {R"({"uid": 5, "name": "n", "root_path": "/"})", "Document must have a string 'uid' field"},
        {R"({"name": "n", "root_path": "/"})", "Document must have a string 'uid' field"},
        {R"({"uid": "u", "name": "n"})", "Missing required field: root_path"},
        {R"({"uid": "u", "root_path": "/"})", "Missing required field: name"},
        {R"({"uid": "u", "name": "n", "root_path": "/"})", ""},
        // A null member counts as present, but not as a string.
        {R"({"uid": "u", "name": "n", "root_path": null})", "Field 'root_path' should be of type string"},
        {R"({"uid": "u", "name": 3, "root_path": "/"})", "Field 'name' should be of type string"},
        {R"({"uid": "u", "name": "n", "root_path": "/", "version": 1.5})", ""},
        {R"({"uid": "u", "name": "n", "root_path": "/", "version": -2, "size": 18446744073709551615})", ""},
        {R"({"uid": "u", "name": "n", "root_path": "/", "version": "1"})", "Field 'version' should be of type integer"},
        {R"({"uid": "u", "name": "n", "root_path": "/", "size": true})", "Field 'size' should be of type number"},
        {R"({"uid": "u", "name": "n", "root_path": "/", "tags": "a"})", "Field 'tags' should be of type array"},
        {R"({"uid": "u", "name": "n", "root_path": "/", "config": []})", "Field 'config' should be of type object"},
        {R"({"uid": "u", "name": "n", "root_path": "/", "enabled": 0})", "Field 'enabled' should be of type boolean"},
        {R"({"uid": "u", "name": "n", "root_path": "/", "anything": 5, "untyped": [], "not_an_object": 1, "extra": 1})", ""},
        {R"({"uid": "u", "name": "n", "root_path": "/", "union": "x"})", "Validation error: "},
        // Properties are checked in name order: "config" before "tags".
        {R"({"uid": "u", "name": "n", "root_path": "/", "tags": 1, "config": 1})", "Field 'config' should be of type object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        // Preset so that a valid document can be shown to leave the error text untouched.
        std::string error = "untouched";
        const bool valid = validator.validate(parseJsonText(c.document), error);
        if (*c.error == '\0') {
            EXPECT_TRUE(valid);
            EXPECT_EQ(error, "untouched");
        } else {
            EXPECT_FALSE(valid);
            EXPECT_THAT(error, ::testing::StartsWith(c.error));
            // For this case only the prefix is fixed; the rest of the message comes from the
            // validator.
            if (std::string(c.error) != "Validation error: ") {
                EXPECT_EQ(error, c.error);
            }
        }
    }
}

TEST_F(SchemaValidatorTest, NonObjectSchemaChecksOnlyTheDocumentAndItsUid) {
    SchemaValidator validator;
    ASSERT_TRUE(validator.loadSchema(schemaDataPath("validator_schema_array.json")));
    std::string error;
    // With a non-object schema an empty uid passes, and only a non-string uid fails.
    EXPECT_TRUE(validator.validate(parseJsonText(R"({"uid": ""})"), error));
    EXPECT_FALSE(validator.validate(parseJsonText(R"({"uid": null})"), error));
    EXPECT_EQ(error, "Document must have a string 'uid' field");
}

TEST(ValidatorJsonTest, ConversionKeepsNumberKinds) {
    Json::Value document(Json::objectValue);
    document["int"] = Json::Int64(-5);
    document["uint"] = Json::UInt64(std::numeric_limits<std::uint64_t>::max());
    document["real"] = 2.0;
    // Built with an explicit length so the embedded NUL survives, which tests that the conversion
    // copies by length.
    document["text"] = std::string("a\0b", 3);
    document["flag"] = false;
    document["none"] = Json::Value();
    document["list"].append(1);
    document["list"].append("x");

    // The conversion must keep signed, unsigned and floating numbers distinct; the uint64 maximum
    // would not fit a signed integer.
    const nlohmann::json converted = toValidatorJson(document);
    EXPECT_TRUE(converted["int"].is_number_integer() && !converted["int"].is_number_unsigned());
    EXPECT_EQ(converted["int"].get<std::int64_t>(), -5);
    EXPECT_TRUE(converted["uint"].is_number_unsigned());
    EXPECT_EQ(converted["uint"].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(converted["real"].is_number_float());
    EXPECT_EQ(converted["text"].get<std::string>(), std::string("a\0b", 3));
    EXPECT_TRUE(converted["flag"].is_boolean());
    EXPECT_TRUE(converted["none"].is_null());
    EXPECT_EQ(converted["list"], nlohmann::json::parse(R"([1, "x"])"));
    // Exactly the seven members set above: nothing is added or dropped.
    EXPECT_EQ(converted.size(), 7u);
}

}  // namespace
}  // namespace tarvo::core
