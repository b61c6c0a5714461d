// Format cases of one segment written against a context, and single values
// written padded as a placeholder asks. Lines of the input:
//   "=key value"   a context value (an int when it reads as one)
//   "~key text"    a placeholder value
//   "?key", "?!key" a condition (key present, key absent) for the next case
//   ":04d"         every fixed context value written with what follows the colon
//   anything else  a format case; tabs separate its expressions
#include <any>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "resolvers/resolver_engine.h"
#include "resolvers/segment_formatting.h"
#include "tarvo/placeholder_value.h"
#include "tarvo/registry.h"
#include "tarvo/utils.h"

namespace {

using namespace tarvo;

constexpr std::size_t kMaxLines = 32;

// One value of every kind a context holds, and values that expand again,
// forever or doubling, when written.
Context fixedContext() {
    return Context{
        {"i", 42},
        {"n", -7},
        {"d", 2.5},
        {"b", true},
        {"s", std::string("Ab_cd")},
        {"l", std::vector<std::string>{"a", "b"}},
        {"c", Context{{"x", std::string("y")}, {"z", 3}}},
        {"p", PlaceholderValue("{p}")},
        {"v", std::string("{i:04d}")},
        {"loop", std::string("{loop}")},
        {"grow", std::string("{grow}{grow}")},
    };
}

Context formatCase(const std::string& line, std::any when) {
    return Context{{"expressions", core::splitString(line, '\t')}, {"when", std::move(when)}, {"parsed", std::any()}};
}

Context condition(const std::string& key, bool exists) {
    return Context{{"keys", std::vector<std::string>{key}}, {"exists", exists}};
}

void writeFixedValues(const Context& context, const std::string& afterColon) {
    for (const auto& [key, value] : context) {
        try {
            resolvers::formatAnyValue(value, afterColon);
        } catch (const std::invalid_argument&) {
            // An unreadable width is the documented answer.
        } catch (const std::out_of_range&) {
        }
    }
}

struct Input {
    Context context = fixedContext();
    TarvoSegment segment;
};

Input readInput(const std::uint8_t* data, std::size_t size) {
    Input input;
    input.segment.name = "segment";
    std::any when;
    std::string rest;
    for (const std::string& line : fuzz::inputLines(data, size, kMaxLines)) {
        if (fuzz::takePrefix(line, "=", rest)) {
            fuzz::addContextValue(rest, input.context);
        } else if (fuzz::takePrefix(line, "~", rest)) {
            const auto [key, text] = fuzz::splitKeyValue(rest);
            input.context[key] = PlaceholderValue(text);
        } else if (fuzz::takePrefix(line, "?!", rest)) {
            when = condition(rest, false);
        } else if (fuzz::takePrefix(line, "?", rest)) {
            when = condition(rest, true);
        } else if (fuzz::takePrefix(line, ":", rest)) {
            writeFixedValues(input.context, rest);
        } else {
            input.segment.format.push_back(formatCase(line, std::move(when)));
            when.reset();
        }
    }
    return input;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Input input = readInput(data, size);
    core::Registry registry("fuzz-format");
    resolvers::GenericResolver::Impl engine(registry, TarvoParseOptions(), "fuzz-format", "");
    auto schema = std::make_shared<TarvoSchema>();
    schema->info.uid = "fuzz";
    resolvers::evaluateFormatExpressions(engine, input.segment, input.context, "/parent", schema);
    return 0;
}
