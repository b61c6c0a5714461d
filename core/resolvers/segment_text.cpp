// The text one segment gives in the format walk: formatSegmentText (own format,
// option values, partitions), matchesTargetName and requestedMatch.
// Tested by tests/core/resolvers/segment_text_test.cpp.
#include "resolvers/segment_text.h"

#include <set>

#include "expressions/expression_scanner.h"
#include "resolvers/segment_format_plan.h"
#include "resolvers/segment_formatting.h"
#include "tarvo/utils.h"

namespace tarvo::resolvers {
namespace {

// Lets a partition held through a pointer be tested as `*partition` with the same call as the
// segment itself.
bool hasFlag(const TarvoSegment& segment, SegmentFlags flag) { return tarvo::hasFlag(segment.flags, flag); }

// The first expression of the first format entry that names any.
std::string firstExpression(const std::vector<Context>& entries) {
    // Entries for which caseExpressions gives null are skipped; with none left the empty text is
    // returned, which formatPartitions never takes for "$K=$V".
    for (const Context& entry : entries) {
        if (const auto* list = caseExpressions(entry)) return list->front();
    }
    return {};
}

// Switch values, then the values that only declare an endpoint.
std::vector<std::string> optionValues(const TarvoSegment& segment) {
    // Empty keys are dropped from both maps, and an endpoint key that is also a branch is listed
    // only once: branches {a, b} with endpoints {b, c} give a and b, then c.
    std::vector<std::string> values;
    for (const auto& [key, children] : segment.branches) {
        if (!key.empty()) values.push_back(key);
    }
    for (const auto& [key, endpoint] : segment.branch_endpoints) {
        if (!key.empty() && segment.branches.count(key) == 0) values.push_back(key);
    }
    return values;
}

// The partitions of a segment as they were when its formatting began: a functor
// that gives the segment new ones leaves the old list alive until the operation
// ends, and formatting goes on with it.
struct Partitions {
    SegmentList::const_iterator first;
    SegmentList::const_iterator last;

    SegmentList::const_iterator begin() const { return first; }
    SegmentList::const_iterator end() const { return last; }
};

// The keys under "options." that partitions parse back themselves; the catch-all
// partition does not format them again.
std::set<std::string> claimedOptionKeys(const Partitions& partitions) {
    // Only keys longer than the prefix count, so "options.lang" claims "lang" while a bare
    // "options." claims nothing.
    static const std::string prefix = "options.";
    std::set<std::string> claimed;
    auto claim = [&](const std::string& key) {
        if (key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0) {
            claimed.insert(key.substr(prefix.size()));
        }
    };
    for (const auto& partition : partitions) {
        // Fallback partitions are the ones formatting what is left, so their own targets claim
        // nothing.
        if (hasFlag(*partition, SegmentFlags::FALLBACK)) continue;
        // A partition with parse entries claims only the names in its entries' "targets"
        // dictionaries; its own targets count only when it has no parse entries.
        if (partition->parse.empty()) {
            for (const auto& [name, target] : partition->targets) claim(name);
            continue;
        }
        for (const Context& entry : partition->parse) {
            auto targets = entry.find("targets");
            if (targets == entry.end()) continue;
            if (const auto* object = std::any_cast<Context>(&targets->second)) {
                for (const auto& [name, spec] : *object) claim(name);
            }
        }
    }
    return claimed;
}

// Formats one segment's text: its own format, then its option values, then its
// partitions.
class SegmentTextFormatter {
public:
    // Every argument is held by reference, so the formatter must not outlive the call;
    // formatSegmentText builds, uses and drops it in one expression.
    SegmentTextFormatter(GenericResolver::Impl& engine, const TarvoSegment& segment, const Context& context,
                         const std::string& parent, const SchemaPtr& schema, bool includeDeprecated)
        : engine_(engine),
          segment_(segment),
          context_(context),
          parent_(parent),
          schema_(schema),
          includeDeprecated_(includeDeprecated) {}

    // Called once: the text is handed over.
    SegmentText format(const OptionalList& endpointFilter) {
        // The segment's own format wins outright; option values and partitions are tried only
        // after it fails, and if all of them fail this failed result is what the caller receives.
        text_.result = evaluateFormatExpressions(engine_, segment_, context_, parent_, schema_);
        if (text_.result.success) return std::move(text_);
        if (tryOptions(endpointFilter)) return std::move(text_);
        if (hasFlag(segment_, SegmentFlags::HAS_PARTITIONS) && !segment_.partitions.empty()) {
            formatPartitions();
        }
        return std::move(text_);
    }

private:
    // Two passes: first the option values whose declared endpoint the filter requests, then every
    // value in order. A value that failed in the first pass is evaluated again in the second.
    bool tryOptions(const OptionalList& endpointFilter) {
        const std::vector<std::string> values = optionValues(segment_);
        if (values.empty()) return false;
        if (endpointFilter) {
            for (const std::string& value : values) {
                auto declared = segment_.branch_endpoints.find(value);
                if (declared == segment_.branch_endpoints.end()) continue;
                if (requestedMatch(endpointFilter, declared->second) != nullptr && evaluateOptionBranch(value)) {
                    return true;
                }
            }
        }
        for (const std::string& value : values) {
            if (evaluateOptionBranch(value)) return true;
        }
        return false;
    }

    // The segment formatted with the option value under "option".
    bool evaluateOptionBranch(const std::string& value) {
        // optionValues never yields an empty value, so this only matters for other callers.
        if (value.empty()) return false;
        // A copy, so the "option" key (which replaces any existing one) never reaches context_ or
        // the other branches.
        Context withOption = context_;
        withOption["option"] = value;
        FormatResult result = evaluateFormatExpressions(engine_, segment_, withOption, parent_, schema_);
        if (!result.success) return false;
        text_.result = std::move(result);
        text_.option = value;
        return true;
    }

    bool partitionTakesPart(const TarvoSegment& partition) const {
        return !hasFlag(partition, SegmentFlags::DEPRECATED) || includeDeprecated_;
    }

    // Ordinary partitions are formatted before any fallback partition, so their parts come first
    // in the joined text whatever the list order.
    void formatPartitions() {
        const Partitions partitions{segment_.partitions.begin(), segment_.partitions.end()};
        std::vector<std::string> parts;
        for (const auto& partition : partitions) {
            if (hasFlag(*partition, SegmentFlags::FALLBACK) || !partitionTakesPart(*partition)) continue;
            formatOrdinaryPartition(*partition, parts);
        }
        std::optional<std::set<std::string>> claimed;
        for (const auto& partition : partitions) {
            if (!hasFlag(*partition, SegmentFlags::FALLBACK) || !partitionTakesPart(*partition)) continue;
            // A fallback whose first expression is "$K=$V" stands for every option no ordinary
            // partition claims; the claimed set is built on first need and shared by later such
            // fallbacks.
            if (firstExpression(partition->format) != "$K=$V") {
                formatPartition(*partition, parts);
                continue;
            }
            if (!claimed) claimed = claimedOptionKeys(partitions);
            formatRemainingOptions(*claimed, parts);
        }
        // With no parts, text_ keeps the failed result of the segment's own format.
        if (parts.empty()) return;
        text_.result = FormatResult{true, "Success", joinParts(parts), {}};
        // The joined parts come from partitions, not from an option value, so any option recorded
        // earlier is cleared.
        text_.option.reset();
    }

    // With prefix "p=" and a list of two elements under the key, two parts are added: "p=" plus
    // each formatted element. A missing key, a lookup that throws or a value that is not a list
    // adds none.
    void formatOrdinaryPartition(const TarvoSegment& partition, std::vector<std::string>& parts) {
        const std::string expression = firstExpression(partition.format);
        // "prefix{key[*]}": one part per element of the list under key.
        const auto placeholder = core::matchArrayPlaceholder(expression);
        if (!placeholder) {
            formatPartition(partition, parts);
            return;
        }
        const std::string prefix(placeholder->prefix);
        std::any value;
        try {
            value = core::getNestedValue(context_, std::string(placeholder->key));
        } catch (...) {
            return;
        }
        const auto* list = std::any_cast<std::vector<std::any>>(&value);
        if (list == nullptr) return;
        for (const std::any& element : *list) {
            if (auto text = formatAnyValue(element, "")) parts.push_back(prefix + *text);
        }
    }

    void formatPartition(const TarvoSegment& partition, std::vector<std::string>& parts) {
        FormatResult result = evaluateFormatExpressions(engine_, partition, context_, parent_, schema_);
        // Empty output is dropped so the join gets no empty part such as "a=1&&b=2".
        if (result.success && !result.output.empty()) parts.push_back(std::move(result.output));
    }

    // Each option not claimed becomes "key=" followed by its formatted value; an "options" value
    // that is missing or not a dictionary adds nothing.
    void formatRemainingOptions(const std::set<std::string>& claimed, std::vector<std::string>& parts) {
        std::any value;
        try {
            value = core::getNestedValue(context_, "options");
        } catch (...) {
            return;
        }
        const auto* options = std::any_cast<Context>(&value);
        if (options == nullptr) return;
        for (const auto& [key, option] : *options) {
            if (claimed.count(key) != 0) continue;
            if (auto text = formatAnyValue(option, "")) parts.push_back(key + "=" + *text);
        }
    }

    // Without a registered segmenter, ["a=1", "b=2"] joins to "?a=1&b=2", the form that parsing
    // splits again on '&'.
    std::string joinParts(const std::vector<std::string>& parts) {
        if (segment_.partition_segmenter) {
            if (auto segmenter = engine_.registry().getSegmenter(*segment_.partition_segmenter)) {
                return segmenter->joinSegments("", parts);
            }
        }
        return "?" + core::joinStrings(parts, "&");
    }

    GenericResolver::Impl& engine_;
    const TarvoSegment& segment_;
    const Context& context_;
    const std::string& parent_;
    const SchemaPtr& schema_;
    bool includeDeprecated_;
    SegmentText text_;
};

}  // namespace

// Besides an exact match, a requested name matches an undotted declared name it ends with after a
// dot: "user.id" against "id" gives nameStart 5 with '.' at 4, so true; "xid" is too short and
// fails. A dotted declared name matches only exactly.
bool matchesTargetName(const std::string& requested, const std::string& declared) {
    if (requested == declared) return true;
    if (declared.find('.') != std::string::npos) return false;
    if (requested.size() <= declared.size() + 1) return false;
    const std::size_t nameStart = requested.size() - declared.size();
    return requested[nameStart - 1] == '.' && requested.compare(nameStart, std::string::npos, declared) == 0;
}

// The pointer addresses an element of the filter list and stays valid only while that list lives;
// a null filter or no match gives null.
const std::string* requestedMatch(const OptionalList& endpointFilter, const std::string& declared) {
    if (!endpointFilter) return nullptr;
    for (const std::string& name : *endpointFilter) {
        if (matchesTargetName(name, declared)) return &name;
    }
    return nullptr;
}

SegmentText formatSegmentText(GenericResolver::Impl& engine, const TarvoSegment& segment,
                              const Context& context, const std::string& parent,
                              const SchemaPtr& schema, const OptionalList& endpointFilter,
                              bool includeDeprecated) {
    // The formatter is a temporary whose format is called just once, which lets format move its
    // text out.
    return SegmentTextFormatter(engine, segment, context, parent, schema, includeDeprecated)
        .format(endpointFilter);
}

}  // namespace tarvo::resolvers
