// Tests that a schema file that cannot be built, or a template that cannot be used, costs only its own schema.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <ostream>

#include "common/schema_path_scope.h"
#include "core/functors/temp_directory.h"
#include "core/log_capture.h"
#include "tarvo/registry.h"
#include "tarvo/resolvers/generic_resolver.h"
#include "tarvo/schema/file_schema_loader.h"

namespace tarvo::resolvers {
namespace {

using Names = std::vector<std::string>;

// A sound schema and, beside it, one whose file reads as JSON5 but whose
// schema cannot be built. The broken one sorts first (same root, longer uid),
// so every operation meets it before the sound one.
const char* const kSound = R"({
  uid: 'sound',
  root_path: '/t',
  segmenter: 'FilesystemSegmenter',
  templates: { tpl: { pattern: '(\\w+)', parse: { targets: { a: { group: 1 } } }, format: '{a}' } },
  paths: { a: { pattern: '(\\w+)', target: 'a', format: '{a}' } },
})";

std::string brokenSchema(const std::string& body) {
    return "{ uid: 'broken.schema', root_path: '/t', segmenter: 'FilesystemSegmenter',\n"
           "  templates: { tpl: { format: 'WRONG' } },\n" +
           body + " }";
}

// Templates t0 to t<count - 1>, each using the next under every name of `children`.
std::string templateChain(int count, const std::vector<std::string>& children) {
    std::string templates = "tpl: {}";
    for (int i = 0; i < count; ++i) {
        std::string paths;
        for (const std::string& name : children) paths += name + ": { template: 't" + std::to_string(i + 1) + "' }, ";
        templates += ", t" + std::to_string(i) + ": { pattern: 'd', paths: { " + paths + "} }";
    }
    return "paths: { a: { template: 't0' } }, templates: { " + templates + " }";
}

// 2^count segments from a file of a few kilobytes.
std::string doublingTemplates(int count) { return templateChain(count, {"l", "r"}); }
// One level per template.
std::string nestedTemplates(int count) { return templateChain(count, {"c"}); }

struct BrokenCase {
    std::string name;
    std::string body;
};

const std::vector<BrokenCase> kBrokenCases = {
    {"a segment that is no object", "paths: { a: 'oops' }"},
    {"a template used inside its own segments",
     "paths: { a: { template: 'loop' } }, templates: { loop: { pattern: 'x', paths: { c: { template: 'loop' } } } }"},
    {"a template that is no object", "paths: { a: { template: 'bad' } }, templates: { bad: 5, tpl: {} }"},
    {"templates that double at every step", doublingTemplates(30)},
    {"templates nested deeper than a tree may grow", nestedTemplates(300)},
};

// The bodies run to kilobytes; the name alone tells the cases apart in the log.
void PrintTo(const BrokenCase& brokenCase, std::ostream* out) { *out << '"' << brokenCase.name << '"'; }

class BrokenSchemaTest : public ::testing::TestWithParam<BrokenCase> {
protected:
    BrokenSchemaTest() {
        write("sound.tarvo", kSound);
        write("broken.tarvo", brokenSchema(GetParam().body));
    }

    void write(const std::string& name, const std::string& text) const {
        std::ofstream(directory.path() / name) << text;
    }

    std::string brokenFile() const { return (directory.path() / "broken.tarvo").string(); }

    // Every operation of the resolver, each answering from the sound schema.
    void expectSoundAnswers(GenericResolver& resolver) {
        const TarvoContextResolve read = resolver.contextFromPath("/t/x", std::nullopt, std::nullopt);
        EXPECT_EQ(read.status, ResolverStatus::SUCCESS);
        EXPECT_EQ(read.schema_uid, "sound");

        const TarvoPathResolve written =
            resolver.pathFromContext(Context{{"a", std::string("x")}}, std::nullopt, std::nullopt);
        EXPECT_EQ(written.status, ResolverStatus::SUCCESS);
        EXPECT_EQ(written.resolved_path, "/t/x");
        EXPECT_EQ(written.schema_uid, "sound");

        EXPECT_EQ(resolver.availableTemplates(std::nullopt), Names{"tpl"});
        const Context parsed = resolver.parseTemplateValue("x", "tpl", std::nullopt, std::nullopt);
        ASSERT_EQ(parsed.count("a"), 1u);
        EXPECT_EQ(std::any_cast<std::string>(parsed.at("a")), "x");
        EXPECT_EQ(resolver.formatTemplateValue(Context{{"a", std::string("x")}}, "tpl", std::nullopt), "x");
        EXPECT_EQ(resolver.schemaFromPath("/t/x"), "sound");
    }

    testing::TempDirectory directory;
    test_support::SchemaPathScope schemaPath{directory.str()};
};

TEST_P(BrokenSchemaTest, IsNoCandidateAndIsLoggedOnce) {
    testing::LogCapture log("tarvo.schema_loader");
    const std::string configId = "broken-schema-" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
    GenericResolver first(TarvoParseOptions(), "", configId);
    expectSoundAnswers(first);
    expectSoundAnswers(first);
    // A second resolver on the same registry meets the failure already recorded.
    GenericResolver second(TarvoParseOptions(), "", configId);
    expectSoundAnswers(second);

    int reports = 0;
    const std::string prefix = "error: Schema 'broken.schema' from " + brokenFile() + " cannot be built: ";
    for (const std::string& line : log.lines()) reports += line.rfind(prefix, 0) == 0 ? 1 : 0;
    EXPECT_EQ(reports, 1);
}

// The loader's own loadSchema still reports the fault to its caller.
TEST_P(BrokenSchemaTest, LoadSchemaStillThrows) {
    core::Registry registry("broken-schema-direct");
    core::FileSchemaLoader loader(registry);
    loader.preload();
    EXPECT_THROW(loader.loadSchema("broken.schema"), std::exception);
    EXPECT_EQ(loader.tryLoadSchema("broken.schema"), nullptr);
    EXPECT_THROW(loader.loadSchema("broken.schema"), std::exception);
    EXPECT_NE(loader.loadSchema("sound"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BrokenSchemaTest, ::testing::ValuesIn(kBrokenCases),
                         [](const auto& info) {
                             std::string name;
                             for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// A schema that builds but holds a template whose members cannot be read: the
// template operations pass that schema over instead of raising.
TEST(BrokenTemplateTest, TemplateOperationsPassItOver) {
    testing::TempDirectory directory;
    std::ofstream(directory.path() / "sound.tarvo") << kSound;
    std::ofstream(directory.path() / "broken.tarvo") << R"({
      uid: 'broken.template', root_path: '/t', segmenter: 'FilesystemSegmenter',
      templates: { tpl: { pattern: ['x'], parse: 5,
                          format: [ { when: { key: [1], exists: 'maybe' }, expression: 'WRONG' } ] } },
    })";
    test_support::SchemaPathScope schemaPath{directory.str()};
    testing::LogCapture log("tarvo.generic_resolver");
    GenericResolver resolver(TarvoParseOptions(), "", "broken-template");

    for (int round = 0; round < 2; ++round) {
        const Context parsed = resolver.parseTemplateValue("x", "tpl", std::nullopt, std::nullopt);
        ASSERT_EQ(parsed.count("a"), 1u);
        EXPECT_EQ(std::any_cast<std::string>(parsed.at("a")), "x");
        EXPECT_EQ(resolver.formatTemplateValue(Context{{"a", std::string("x")}}, "tpl", std::nullopt), "x");
    }
    int reports = 0;
    for (const std::string& line : log.lines()) {
        reports += line.rfind("error: Template 'tpl' of schema 'broken.template' cannot be used: ", 0) == 0;
    }
    EXPECT_EQ(reports, 1);
}

}  // namespace
}  // namespace tarvo::resolvers
