// The document library's types seen alike by the core and its callers, through the shared library.
// Tested here: a program that links libtarvo_core as its users do, with the public headers alone.

#include <gtest/gtest.h>

#include <any>
#include <fstream>
#include <string>

#include "common/schema_path_scope.h"
#include "core/functors/temp_directory.h"
#include "tarvo/json_value.h"
#include "tarvo/registry.h"
#include "tarvo/schema/file_schema_loader.h"

namespace tarvo {
namespace {

// Type information compared by address (libc++) tells a hidden copy made
// inside the core from the caller's: these fail unless the core and its caller
// share one identity for Json::Value and Json::LogicError.
class DocumentTypesTest : public ::testing::Test {
protected:
    void SetUp() override {
        write("kinds.tarvo",
              "{uid: 'kinds', root_path: '/r', templates: {shot: {pattern: 's', flags: ['omit'], "
              "note: {a: 1}}}, paths: {shot: {template: 'shot'}}}");
        // A segment flag that is not text: the document library refuses to read it as text.
        write("wrong.tarvo", "{uid: 'wrong', root_path: '/w', paths: {a: {flags: [{omit: true}]}}}");
        loader_.preload();
    }

    void write(const std::string& name, const std::string& text) const {
        std::ofstream(files_.path() / name) << text;
    }

    testing::TempDirectory files_;
    test_support::SchemaPathScope path_{files_.str()};
    core::Registry registry_{"document-types-test"};
    core::FileSchemaLoader loader_{registry_};
};

TEST_F(DocumentTypesTest, TemplateMembersThatAreNotTextReadBackAsDocumentValues) {
    const auto schema = loader_.loadSchema("kinds");
    const Context& shot = schema->templates.at("shot");
    EXPECT_EQ(std::any_cast<std::string>(shot.at("pattern")), "s");
    const auto* flags = std::any_cast<Json::Value>(&shot.at("flags"));
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ((*flags)[0].asString(), "omit");
    const auto* note = std::any_cast<Json::Value>(&shot.at("note"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ((*note)["a"].asInt(), 1);
}

TEST_F(DocumentTypesTest, TheDocumentLibrarysErrorReachesTheCallerAsItself) {
    try {
        loader_.loadSchema("wrong");
        FAIL() << "no exception";
    } catch (const Json::LogicError& error) {
        EXPECT_NE(std::string(error.what()), "");
    } catch (const std::exception& error) {
        FAIL() << "caught as another type: " << error.what();
    }
}

}  // namespace
}  // namespace tarvo
