// One text against one schema segment: resolveSegmentParse and evaluateParseExpressions.
// Tested by tests/core/resolvers/segment_parsing_test.cpp.
#include "resolvers/segment_parsing.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>
#include <stdexcept>
#include <string_view>

#include "ascii.h"
#include "expressions/expression_scanner.h"
#include "tarvo/expressions/expression_evaluator.h"
#include "tarvo/resolvers/convert_target_value.h"
#include "tarvo/utils.h"

namespace tarvo::resolvers {
namespace {

// How a stored pattern text is read: a leading "(?i)" is dropped and makes it
// case-insensitive, otherwise `caseInsensitive` decides.
unsigned patternFlags(bool caseInsensitive) {
    return core::kRegexCasePrefix | (caseInsensitive ? core::kRegexCaseless : core::kRegexCaseSensitive);
}

// The text of group `group`, or nothing when the match has no such group. A
// group that did not take part reads as the empty text.
std::optional<std::string> groupText(const core::RegexMatch* match, long long group) {
    if (match == nullptr || group < 0 || static_cast<std::size_t>(group) >= match->size()) {
        return std::nullopt;
    }
    return match->str(static_cast<std::size_t>(group));
}

template <typename T>
const T* member(const Context& entry, const char* key) {
    auto found = entry.find(key);
    return found == entry.end() ? nullptr : std::any_cast<T>(&found->second);
}

// A parse entry's target given as a group number: an int, or a dictionary
// whose "group" is an int.
std::optional<int> specifiedGroup(const std::any& spec) {
    if (const auto* number = std::any_cast<int>(&spec)) return *number;
    if (const auto* nested = std::any_cast<Context>(&spec)) {
        if (const auto* number = member<int>(*nested, "group")) return *number;
    }
    return std::nullopt;
}

ResolvedValue plainValue(std::string text) { return ResolvedValue{std::move(text), false}; }

// The key "group[N]" under which a functor sees group N; the usual few are
// built once.
std::string groupKey(std::size_t group) {
    static const std::array<std::string, 10> common = [] {
        std::array<std::string, 10> keys;
        for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = "group[" + std::to_string(i) + "]";
        return keys;
    }();
    if (group < common.size()) return common[group];
    return "group[" + std::to_string(group) + "]";
}

// What the functors of a parse entry see: the caller's context with the text
// and every group of the match under "value" and "group[N]".
FunctorContext functorContextFor(const std::string& text, const std::string& path,
                                 const Context& context, const std::string& segmentName,
                                 const core::RegexMatch* match) {
    FunctorContext functorContext;
    Context& values = functorContext.context;
    values = context;
    // The group keys sort in ascending order up to group[9] and all before
    // "value": each is placed next to the one before.
    auto next = values.end();
    if (match != nullptr) {
        for (std::size_t i = 0; i < match->size(); ++i) {
            next = std::next(values.insert_or_assign(next, groupKey(i), match->str(i)));
        }
    }
    values.insert_or_assign(next, "value", text);
    functorContext.parent = path;
    functorContext.segment = segmentName;
    return functorContext;
}

// Outputs every successful evaluation offers besides its own: the text and the groups.
void addDefaultOutputs(ParseResult& result, const std::string& text, const core::RegexMatch* match) {
    result.outputs.emplace("value", plainValue(text));
    if (match == nullptr) return;
    for (std::size_t j = 0; j < match->size(); ++j) {
        result.outputs.emplace(std::to_string(j), plainValue(match->str(j)));
    }
}

// The output `name` of an evaluation with the defaults of addDefaultOutputs in
// place: "value" and the decimal group numbers name the text and the groups
// unless the evaluation produced those names itself.
std::optional<ResolvedValue> evaluatedOutput(const ParseResult& evaluated, const std::string& name,
                                             const std::string& text, const core::RegexMatch* match) {
    const auto found = evaluated.outputs.find(name);
    if (found != evaluated.outputs.end()) return found->second;
    if (name == "value") return plainValue(text);
    const bool canonical = !name.empty() && name.size() <= 9 && (name == "0" || name.front() != '0') &&
                           std::all_of(name.begin(), name.end(), core::ascii::isDigit);
    if (!canonical) return std::nullopt;
    if (auto group = groupText(match, std::stoll(name))) return plainValue(std::move(*group));
    return std::nullopt;
}

// The entry's "targets" picked from an evaluation's outputs (defaults included)
// and the match's groups.
ParseResult selectTargets(const Context& targets, const ParseResult& evaluated,
                          const std::string& text, const core::RegexMatch* match) {
    ParseResult answer;
    answer.success = true;
    for (const auto& [name, spec] : targets) {
        if (const auto* output = std::any_cast<std::string>(&spec)) {
            if (auto value = evaluatedOutput(evaluated, *output, text, match)) {
                answer.outputs[name] = std::move(*value);
            }
        } else if (auto group = specifiedGroup(spec)) {
            if (auto value = groupText(match, *group)) answer.outputs[name] = plainValue(*value);
        }
    }
    return answer;
}

// An entry without expressions maps output names straight to the text or a group.
std::optional<ParseResult> targetsOnlyEntry(const Context& entry, const std::string& text,
                                            const core::RegexMatch* match) {
    const auto* targets = member<Context>(entry, "targets");
    if (targets == nullptr) return std::nullopt;
    ParseResult answer;
    answer.success = true;
    for (const auto& [name, spec] : *targets) {
        if (const auto* output = std::any_cast<std::string>(&spec)) {
            if (*output == "value") answer.outputs[name] = plainValue(text);
        } else if (auto group = specifiedGroup(spec)) {
            if (auto value = groupText(match, *group)) answer.outputs[name] = plainValue(*value);
        }
    }
    if (answer.outputs.empty()) return std::nullopt;
    return answer;
}

// A successful parse's outputs under their names; a failed one stores nothing.
void storeOutputs(ParseResult&& result, Context& context) {
    if (!result.success) return;
    for (auto& [name, resolved] : result.outputs) {
        core::setNestedValue(context, name, std::move(resolved.value));
    }
}

SegmentParseResult failedParse(std::string message) {
    SegmentParseResult result;
    result.status = ResolverStatus::ERROR;
    result.message = std::move(message);
    return result;
}

// The text a segment target takes: a numbered group, or the whole text for a
// target without group whose variable is "value".
std::optional<std::string> segmentTargetValue(const Target& target, const std::string& text,
                                              const core::RegexMatch& match) {
    if (target.group) {
        if (const auto* number = std::get_if<int>(&*target.group))
            return groupText(&match, *number);
        return std::nullopt;  // a group name selects no group
    }
    if (target.variable && *target.variable == "value") return text;
    return std::nullopt;
}

void applySegmentTargets(const TarvoSegment& segment, const std::string& text,
                         const core::RegexMatch& match, Context& context) {
    for (const auto& [name, target] : segment.targets) {
        auto value = segmentTargetValue(target, text, match);
        if (!value || value->empty()) continue;
        auto [ok, converted, error] =
            core::convertTargetValue(std::move(*value), target.type, name, segment.name);
        if (ok) core::setNestedValue(context, name, std::move(converted));
    }
}

// Every "{group[N]}" in `text` replaced by the text of group N of `match`, or by
// nothing when the match has no group N. N beyond int raises std::out_of_range.
std::string substituteGroupReferences(const std::string& text, const core::RegexMatch& match) {
    std::string result;
    std::size_t copied = 0;
    for (auto reference = core::searchGroupReference(text); reference;
         reference = core::searchGroupReference(text, reference->end)) {
        result.append(text, copied, reference->begin - copied);
        const std::string_view digits = reference->digits;
        int group = 0;
        const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), group);
        if (parsed.ec != std::errc()) throw std::out_of_range("group reference " + std::string(digits));
        const auto index = static_cast<std::size_t>(group);
        if (index < match.size()) result += match.str(index);
        copied = reference->end;
    }
    result.append(text, copied, std::string::npos);
    return result;
}

// A partition's parse-entry target: group number, type and whether it collects a list.
struct PartitionTarget {
    long long group = 0;
    std::string type = "string";
    bool isArray = false;
};

PartitionTarget partitionTargetSpec(const std::any& spec) {
    PartitionTarget target;
    if (const auto* number = std::any_cast<int>(&spec)) {
        target.group = *number;
    } else if (const auto* nested = std::any_cast<Context>(&spec)) {
        if (const auto* number = member<int>(*nested, "group")) target.group = *number;
        if (const auto* type = member<std::string>(*nested, "type")) target.type = *type;
        if (const auto* isArray = member<bool>(*nested, "is_array")) target.isArray = *isArray;
    }
    return target;
}

void storeTargetValue(Context& context, const std::string& key, const std::any& value,
                      bool isArray) {
    if (isArray) {
        core::appendNestedValue(context, key, value, true);
    } else {
        core::setNestedValue(context, key, value);
    }
}

// Stores what one matched part yields through the partition's parse-entry targets
// and then its own targets; a key stored by the former is not stored again.
void storePartitionTargets(const TarvoSegment& partition, const core::RegexMatch& match,
                           Context& context) {
    std::set<std::string> stored;
    for (const Context& entry : partition.parse) {
        const auto* targets = member<Context>(entry, "targets");
        if (targets == nullptr) continue;
        for (const auto& [key, spec] : *targets) {
            const std::string name = substituteGroupReferences(key, match);
            const PartitionTarget target = partitionTargetSpec(spec);
            auto value = groupText(&match, target.group);
            if (!value) continue;
            auto [ok, converted, error] =
                core::convertTargetValue(std::move(*value), target.type, name, partition.name);
            if (!ok) continue;
            storeTargetValue(context, name, converted, target.isArray);
            stored.insert(name);
        }
    }
    for (const auto& [key, target] : partition.targets) {
        const std::string name = substituteGroupReferences(key, match);
        if (stored.count(name) != 0 || !target.group) continue;
        const auto* number = std::get_if<int>(&*target.group);
        if (number == nullptr) continue;
        auto value = groupText(&match, *number);
        if (!value || value->empty()) continue;
        auto [ok, converted, error] =
            core::convertTargetValue(std::move(*value), target.type, name, partition.name);
        if (ok) storeTargetValue(context, name, converted, target.is_array);
    }
}

// One part of a partitioned text against one partition. Partition patterns are
// case-sensitive unless they carry the "(?i)" prefix. Anything that goes wrong
// counts as no match; what was stored before stays.
bool matchPartition(const std::string& part, const TarvoSegment& partition, Context& context,
                    core::RegexEngine& patterns) {
    if (!partition.pattern) return false;
    try {
        core::RegexMatch match;
        if (!patterns.match(*partition.pattern, part, patternFlags(false), &match)) return false;
        storePartitionTargets(partition, match, context);
        return true;
    } catch (...) {
        return false;
    }
}

using PartitionIterator = SegmentList::const_iterator;

// The first partition of the wanted kind (fallback or not) that accepts the part.
bool matchAnyPartition(const std::string& part, PartitionIterator first, PartitionIterator last, bool fallback,
                       Context& context, core::RegexEngine& patterns) {
    for (; first != last; ++first) {
        const TarvoSegment& partition = **first;
        if (hasFlag(partition.flags, SegmentFlags::FALLBACK) != fallback) continue;
        if (matchPartition(part, partition, context, patterns)) return true;
    }
    return false;
}

// Each part of group 1 goes to the first partition that takes it; fallback
// partitions only see the parts that no other partition took.
void applyPartitions(core::Registry& registry, core::RegexEngine& patterns,
                     const TarvoSegment& segment, const core::RegexMatch& match, Context& context) {
    if (!hasFlag(segment.flags, SegmentFlags::HAS_PARTITIONS) || segment.partitions.empty() ||
        match.size() < 2) {
        return;
    }
    // A partition segmenter may run code that gives the segment new partitions;
    // the list replaced is kept until the operation ends, and the parts go to
    // the partitions the segment had when they were split.
    const PartitionIterator first = segment.partitions.begin();
    const PartitionIterator last = segment.partitions.end();
    const std::string source = match.str(1);
    std::vector<std::string> parts;
    if (segment.partition_segmenter) {
        if (auto segmenter = registry.getSegmenter(*segment.partition_segmenter)) {
            parts = segmenter->splitPath("", source);
        }
    }
    if (parts.empty()) parts = core::splitString(source, '&');
    for (const std::string& part : parts) {
        if (matchAnyPartition(part, first, last, false, context, patterns)) continue;
        matchAnyPartition(part, first, last, true, context, patterns);
    }
}

// An entry with expressions (`listed`, its member "expressions"): its graph
// evaluated on the text; nothing when the list is empty or of another type, or
// the evaluation fails.
std::optional<ParseResult> evaluateExpressionEntry(GenericResolver::Impl& engine,
                                                   const Context& entry, const std::any& listed,
                                                   const TarvoSegment& segment,
                                                   const std::string& text, const std::string& path,
                                                   const Context& context, const SchemaPtr& schema,
                                                   const core::RegexMatch* match) {
    const auto* expressions = std::any_cast<std::vector<std::string>>(&listed);
    if (expressions == nullptr || expressions->empty()) return std::nullopt;
    const TarvoExpressionGraph& graph = engine.compiledGraph(*expressions, *schema);
    core::ExpressionEvaluator evaluator(engine.registry());
    ParseResult evaluated = evaluator.evaluateGraph(
        graph, functorContextFor(text, path, context, segment.name, match), schema->config);
    if (!evaluated.success) return std::nullopt;
    if (const auto* targets = member<Context>(entry, "targets")) {
        return selectTargets(*targets, evaluated, text, match);
    }
    addDefaultOutputs(evaluated, text, match);
    return evaluated;
}

}  // namespace

bool parseSegment(GenericResolver::Impl& engine, const TarvoSegment& segment,
                  const std::string& text, const std::string& path, const Context& context,
                  const SchemaPtr& schema, Context& values, std::string* reason) {
    if (!segment.pattern) {
        if (!segment.parse.empty()) {
            storeOutputs(evaluateParseExpressions(engine, segment, text, path, context, schema, nullptr),
                         values);
        }
        return true;
    }
    try {
        core::RegexMatch match;
        if (!engine.patterns().match(*segment.pattern, text,
                                     patternFlags(!schema->config.case_sensitive), &match)) {
            if (reason != nullptr) *reason = "Pattern mismatch: " + text + " vs " + *segment.pattern;
            return false;
        }
        applySegmentTargets(segment, text, match, values);
        if (!segment.parse.empty()) {
            storeOutputs(evaluateParseExpressions(engine, segment, text, path, context, schema, &match),
                         values);
        }
        applyPartitions(engine.registry(), engine.patterns(), segment, match, values);
    } catch (const std::regex_error& error) {
        if (reason != nullptr) *reason = std::string("Regex error: ") + error.what();
        return false;
    }
    return true;
}

bool storesTargetsOnly(const TarvoSegment& segment) {
    if (!segment.parse.empty()) return false;
    if (hasFlag(segment.flags, SegmentFlags::HAS_PARTITIONS) && !segment.partitions.empty()) return false;
    // A lone target cannot store into another's value; of several, a dotted
    // name might ("a" then "a.b").
    if (segment.targets.size() <= 1) return true;
    return std::none_of(segment.targets.begin(), segment.targets.end(), [](const auto& target) {
        return target.first.find('.') != std::string::npos;
    });
}

SegmentParseResult resolveSegmentParse(GenericResolver::Impl& engine, const TarvoSegment& segment,
                                       const std::string& text, const std::string& path,
                                       const Context& context, const SchemaPtr& schema) {
    SegmentParseResult result;
    std::string reason;
    if (!parseSegment(engine, segment, text, path, context, schema, result.context, &reason)) {
        return failedParse(std::move(reason));
    }
    result.status = ResolverStatus::SUCCESS;
    result.message = "Success";
    return result;
}

ParseResult evaluateParseExpressions(GenericResolver::Impl& engine, const TarvoSegment& segment,
                                     const std::string& text, const std::string& path,
                                     const Context& context, const SchemaPtr& schema,
                                     const core::RegexMatch* match) {
    for (const Context& entry : segment.parse) {
        std::optional<ParseResult> answer;
        const auto listed = entry.find("expressions");
        if (listed != entry.end()) {
            answer = evaluateExpressionEntry(engine, entry, listed->second, segment, text, path,
                                             context, schema, match);
        } else {
            answer = targetsOnlyEntry(entry, text, match);
        }
        if (answer) return std::move(*answer);
    }
    ParseResult none;
    none.message = "No parse expressions matched";
    return none;
}

}  // namespace tarvo::resolvers
