// SegmentReader: segment objects of a schema document into TarvoSegment trees.
// Tested by tests/core/schema/segment_reader_test.cpp.

#include "schema/segment_reader.h"

#include <charconv>
#include <cmath>
#include <set>
#include <utility>

#include "schema/schema_document.h"

namespace tarvo::core {
namespace {

// Characters that make a pattern a regular expression rather than literal text.
constexpr char kPatternMetacharacters[] = "()[]{}+*?|^$\\.";

std::string decimal(std::size_t number) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    return std::string(buffer, result.ptr);
}

bool isStringMember(const Json::Value& object, const char* key) {
    return object.isMember(key) && object[key].isString();
}

// Texts of an array's elements by index: a scalar or null has no elements, and
// a non-empty object raises, as indexing it does.
std::vector<std::string> elementTexts(const Json::Value& array) {
    std::vector<std::string> texts;
    for (Json::ArrayIndex i = 0; i < array.size(); ++i) texts.push_back(array[i].asString());
    return texts;
}

// Structural equality in which every value equals itself: jsoncpp's own
// comparison holds NaN unequal to NaN, which would hide a repeated object.
bool sameValue(const Json::Value& a, const Json::Value& b) {
    if (a.type() != b.type() || a.size() != b.size()) return false;
    if (a.isArray()) {
        for (Json::ArrayIndex i = 0; i < a.size(); ++i) {
            if (!sameValue(a[i], b[i])) return false;
        }
        return true;
    }
    if (a.isObject()) {
        const Json::Value::Members names = a.getMemberNames();
        if (names != b.getMemberNames()) return false;
        for (const std::string& name : names) {
            if (!sameValue(a[name], b[name])) return false;
        }
        return true;
    }
    if (a.type() == Json::realValue) {
        const double x = a.asDouble();
        const double y = b.asDouble();
        return (std::isnan(x) && std::isnan(y)) || (x == y && std::signbit(x) == std::signbit(y));
    }
    return a == b;
}

Context makeEntry() {
    Context entry;
    entry[entry_key::WHEN] = std::any{};
    entry[entry_key::PARSED] = std::any{};
    return entry;
}

Context makeEntry(std::vector<std::string> expressions) {
    Context entry = makeEntry();
    entry[entry_key::EXPRESSIONS] = std::move(expressions);
    return entry;
}

Target valueTarget(std::string variable) {
    Target target;
    target.variable = std::move(variable);
    return target;
}

Target targetFromJson(const Json::Value& value) {
    Target target;
    if (value.isString()) {
        target.variable = value.asString();
    } else if (value.isObject()) {
        if (value.isMember("group")) {
            const Json::Value& group = value["group"];
            if (group.isInt()) {
                target.group = group.asInt();
            } else if (group.isString()) {
                target.group = group.asString();
            }
        }
        if (value.isMember("variable")) target.variable = value["variable"].asString();
        if (value.isMember("type")) target.type = value["type"].asString();
        if (value.isMember("is_array")) target.is_array = value["is_array"].asBool();
    }
    return target;
}

// The "targets" of one parse entry. When `segment` is given, names it lacks
// become segment targets too.
Context entryTargets(const Json::Value& targets, TarvoSegment* segment) {
    Context result;
    for (const std::string& name : targets.getMemberNames()) {
        const Json::Value& value = targets[name];
        Target target;
        if (value.isString()) {
            result[name] = value.asString();
            target.variable = value.asString();
        } else if (value.isObject() && value.isMember("group")) {
            Context described;
            target.group = value["group"].asInt();
            described["group"] = std::get<int>(*target.group);
            if (value["type"].isString()) {
                target.type = value["type"].asString();
                described["type"] = target.type;
            }
            if (value.isMember("is_array")) target.is_array = value["is_array"].asBool();
            if (target.is_array) described["is_array"] = true;
            result[name] = std::move(described);
        } else {
            continue;
        }
        if (segment != nullptr && segment->targets.count(name) == 0) {
            segment->targets[name] = std::move(target);
        }
    }
    return result;
}

void readPattern(const Json::Value& object, TarvoSegment& segment) {
    if (isStringMember(object, "pattern")) {
        segment.pattern = object["pattern"].asString();
    } else if (object.isMember("options") && object["options"].isArray()) {
        std::string pattern = "(";
        const std::vector<std::string> options = elementTexts(object["options"]);
        for (std::size_t i = 0; i < options.size(); ++i) {
            if (i > 0) pattern += '|';
            pattern += options[i];
        }
        segment.pattern = pattern + ")";
    }
}

SegmentFlags flagNamed(const std::string& name) {
    static const std::map<std::string, SegmentFlags> kNames = {
        {"deprecated", SegmentFlags::DEPRECATED}, {"readonly", SegmentFlags::READONLY},
        {"promote", SegmentFlags::PROMOTE},       {"omit", SegmentFlags::OMIT},
        {"intermediate", SegmentFlags::INTERMEDIATE}, {"fallback", SegmentFlags::FALLBACK},
    };
    const auto found = kNames.find(name);
    return found == kNames.end() ? SegmentFlags::NONE : found->second;
}

void readFlags(const Json::Value& object, TarvoSegment& segment) {
    if (object.isMember("flags") && object["flags"].isArray()) {
        for (const std::string& name : elementTexts(object["flags"])) segment.flags |= flagNamed(name);
    }
    static const std::pair<const char*, SegmentFlags> kSwitches[] = {
        {"deprecated", SegmentFlags::DEPRECATED},
        {"is_deprecated", SegmentFlags::DEPRECATED},
        {"is_intermediate", SegmentFlags::INTERMEDIATE},
        {"is_readonly", SegmentFlags::READONLY},
        {"is_fallback", SegmentFlags::FALLBACK},
    };
    for (const auto& [key, flag] : kSwitches) {
        if (object.isMember(key) && object[key].asBool()) segment.flags |= flag;
    }
}

// True when the segment declares targets of its own; parse entries may then
// no longer add any.
bool readTargets(const Json::Value& object, TarvoSegment& segment) {
    if (object.isMember("targets")) {
        const Json::Value& targets = object["targets"];
        if (targets.isObject()) {
            for (const std::string& name : targets.getMemberNames()) {
                segment.targets[name] = targetFromJson(targets[name]);
            }
        }
        return true;
    }
    if (isStringMember(object, "target")) {
        segment.targets[object["target"].asString()] = valueTarget("value");
        return true;
    }
    return false;
}

Context parseEntryFromObject(const Json::Value& source, TarvoSegment& segment, bool hasTargets) {
    Context entry = makeEntry();
    if (source.isMember("expressions") && source["expressions"].isArray()) {
        entry[entry_key::EXPRESSIONS] = elementTexts(source["expressions"]);
    } else if (isStringMember(source, "expression")) {
        entry[entry_key::EXPRESSIONS] = std::vector<std::string>{source["expression"].asString()};
    }
    if (source.isMember("targets") && source["targets"].isObject()) {
        entry[entry_key::TARGETS] = entryTargets(source["targets"], hasTargets ? nullptr : &segment);
    }
    if (isStringMember(source, "target") && !source.isMember("targets")) {
        segment.targets[source["target"].asString()] = valueTarget("value");
    }
    return entry;
}

Context parseEntryFromElement(const Json::Value& element) {
    Context entry = makeEntry();
    if (!element.isObject()) return entry;
    if (element.isMember("expressions")) {
        entry[entry_key::EXPRESSIONS] = elementTexts(element["expressions"]);
    } else if (element.isMember("expression")) {
        entry[entry_key::EXPRESSIONS] = std::vector<std::string>{element["expression"].asString()};
    }
    if (element.isMember("targets") && element["targets"].isObject()) {
        entry[entry_key::TARGETS] = entryTargets(element["targets"], nullptr);
    }
    return entry;
}

void readParseEntries(const Json::Value& object, TarvoSegment& segment, bool hasTargets) {
    if (!object.isMember("parse")) return;
    const Json::Value& parse = object["parse"];
    if (parse.isObject()) {
        segment.parse.push_back(parseEntryFromObject(parse, segment, hasTargets));
    } else if (parse.isArray()) {
        for (const Json::Value& element : parse) segment.parse.push_back(parseEntryFromElement(element));
    }
}

Context whenCondition(const Json::Value& when) {
    Context condition;
    if (isStringMember(when, "key")) {
        condition["keys"] = std::vector<std::string>{when["key"].asString()};
    } else if (when.isMember("keys") && when["keys"].isArray()) {
        condition["keys"] = elementTexts(when["keys"]);
    }
    if (when.isMember("exists")) condition["exists"] = when["exists"].asBool();
    return condition;
}

Context formatCase(const Json::Value& element) {
    Context entry = makeEntry();
    if (isStringMember(element, "expression")) {
        entry[entry_key::EXPRESSIONS] = std::vector<std::string>{element["expression"].asString()};
    }
    if (element.isMember("when") && element["when"].isObject()) {
        entry[entry_key::WHEN] = whenCondition(element["when"]);
    }
    return entry;
}

bool allStrings(const Json::Value& array) {
    for (const Json::Value& element : array) {
        if (!element.isString()) return false;
    }
    return true;
}

void readFormatEntries(const Json::Value& object, TarvoSegment& segment) {
    if (!object.isMember("format")) return;
    const Json::Value& format = object["format"];
    if (format.isString()) {
        segment.format.push_back(makeEntry({format.asString()}));
    } else if (format.isObject()) {
        Context entry = makeEntry();
        if (format.isMember("expressions") && format["expressions"].isArray()) {
            entry[entry_key::EXPRESSIONS] = elementTexts(format["expressions"]);
        } else if (isStringMember(format, "expression")) {
            entry[entry_key::EXPRESSIONS] = std::vector<std::string>{format["expression"].asString()};
        }
        segment.format.push_back(std::move(entry));
    } else if (format.isArray() && allStrings(format)) {
        segment.format.push_back(makeEntry(elementTexts(format)));
    } else if (format.isArray()) {
        for (const Json::Value& element : format) {
            if (element.isObject()) segment.format.push_back(formatCase(element));
        }
    }
}

// Without explicit format cases a segment formats its whole-text target back,
// or its pattern when the pattern is plain text.
void addDefaultFormat(TarvoSegment& segment) {
    if (!segment.format.empty()) return;
    for (const auto& [name, target] : segment.targets) {
        if (target.variable && *target.variable == "value") {
            segment.format.push_back(makeEntry({"{" + name + "}"}));
            return;
        }
    }
    if (segment.pattern && segment.pattern->find_first_of(kPatternMetacharacters) == std::string::npos) {
        segment.format.push_back(makeEntry({*segment.pattern}));
    }
}

void readEndpoint(const Json::Value& object, TarvoSegment& segment) {
    if (isStringMember(object, "endpoint")) segment.endpoint = object["endpoint"].asString();
}

void readPlainMembers(const Json::Value& object, TarvoSegment& segment) {
    if (object.isMember("format_update_keys") && object["format_update_keys"].isArray()) {
        for (std::string& key : elementTexts(object["format_update_keys"])) {
            segment.format_update_keys.push_back(std::move(key));
        }
    }
    if (object.isMember("placeholders") && object["placeholders"].isObject()) {
        const Json::Value& placeholders = object["placeholders"];
        for (const std::string& name : placeholders.getMemberNames()) {
            if (placeholders[name].isString()) segment.placeholders[name] = placeholders[name].asString();
        }
    }
    if (isStringMember(object, "partition_segmenter")) {
        segment.partition_segmenter = object["partition_segmenter"].asString();
    }
    if (object.isMember("ordered_partitions")) {
        segment.ordered_partitions = object["ordered_partitions"].asBool();
    }
}

// Reads one segment tree. Holds the segment objects with a template that are
// being read further up, to recognise a template that expands into itself.
class SegmentReader {
public:
    explicit SegmentReader(const SegmentTemplates& templates) : templates_(templates) {}

    std::shared_ptr<TarvoSegment> read(const std::string& name, const Json::Value& object) {
        const bool templated = isStringMember(object, "template");
        if (templated) guardAgainstCycle(name, object);
        AncestorScope scope(ancestors_, templated ? &object : nullptr);

        std::string templateName;
        const Json::Value merged = applyTemplates(object, templateName);
        auto segment = std::make_shared<TarvoSegment>();
        segment->name = name;
        segment->template_name = templateName;
        readPattern(merged, *segment);
        readFlags(merged, *segment);
        readEndpoint(merged, *segment);
        const bool hasTargets = readTargets(merged, *segment);
        readParseEntries(merged, *segment, hasTargets);
        readFormatEntries(merged, *segment);
        addDefaultFormat(*segment);
        readPlainMembers(merged, *segment);
        readDefaultChildren(merged, *segment);
        readSwitch(merged, *segment);
        readPartitions(merged, *segment);
        return segment;
    }

    std::vector<std::shared_ptr<TarvoSegment>> readAll(const Json::Value& segments) {
        std::vector<std::shared_ptr<TarvoSegment>> result;
        for (const std::string& name : segments.getMemberNames()) result.push_back(read(name, segments[name]));
        return result;
    }

private:
    // Keeps `object` on the ancestor list while its subtree is read.
    class AncestorScope {
    public:
        AncestorScope(std::vector<const Json::Value*>& ancestors, const Json::Value* object)
            : ancestors_(ancestors), pushed_(object != nullptr) {
            if (pushed_) ancestors_.push_back(object);
        }
        ~AncestorScope() {
            if (pushed_) ancestors_.pop_back();
        }
        AncestorScope(const AncestorScope&) = delete;
        AncestorScope& operator=(const AncestorScope&) = delete;

    private:
        std::vector<const Json::Value*>& ancestors_;
        bool pushed_;
    };

    // A segment is read from its object alone, so meeting an object equal to
    // one still being read further up means the same subtree would be read
    // again below itself, without end. Only template expansion can produce
    // such a repeat; without templates every child is smaller than its parent.
    void guardAgainstCycle(const std::string& name, const Json::Value& object) const {
        for (const Json::Value* ancestor : ancestors_) {
            if (sameValue(*ancestor, object)) {
                throw Json::LogicError("Template '" + object["template"].asString() +
                                       "' is used again inside its own segments (at segment '" +
                                       name + "')");
            }
        }
    }

    // Follows the chain of "template" members; the segment's own members win.
    Json::Value applyTemplates(const Json::Value& object, std::string& keptName) const {
        Json::Value merged = object;
        std::set<std::string> visited;
        while (isStringMember(merged, "template")) {
            const std::string name = merged["template"].asString();
            if (visited.empty()) keptName = name;
            if (!visited.insert(name).second) break;
            const auto found = templates_.find(name);
            if (found == templates_.end()) break;
            Json::Value base(Json::objectValue);
            for (const auto& [key, value] : found->second) base[key] = value;
            merged.removeMember("template");
            merged = mergeJsonObjects(base, merged);
        }
        merged.removeMember("template");
        return merged;
    }

    void readDefaultChildren(const Json::Value& object, TarvoSegment& segment) {
        if (!object.isMember("paths") || !object["paths"].isObject()) return;
        auto children = readAll(object["paths"]);
        if (!children.empty()) segment.branches[""] = std::move(children);
    }

    void readSwitch(const Json::Value& object, TarvoSegment& segment) {
        if (!object.isMember("switch") || !object["switch"].isArray()) return;
        const Json::Value& branches = object["switch"];
        for (Json::ArrayIndex i = 0; i < branches.size(); ++i) {
            const Json::Value& branch = branches[i];
            const std::string value = branch.isMember("value") ? branch["value"].asString() : decimal(i);
            if (branch.isMember("paths") && branch["paths"].isObject()) {
                segment.branches[value] = readAll(branch["paths"]);
            }
            if (isStringMember(branch, "endpoint")) segment.branch_endpoints[value] = branch["endpoint"].asString();
        }
    }

    void readPartitions(const Json::Value& object, TarvoSegment& segment) {
        if (!object.isMember("partitions")) return;
        const Json::Value& partitions = object["partitions"];
        if (partitions.isObject()) {
            for (auto& partition : readAll(partitions)) segment.partitions.push_back(std::move(partition));
        } else if (partitions.isArray()) {
            for (Json::ArrayIndex i = 0; i < partitions.size(); ++i) {
                const Json::Value& element = partitions[i];
                const std::string name =
                    element.isMember("name") ? element["name"].asString() : "partition_" + decimal(i);
                segment.partitions.push_back(read(name, element));
            }
        } else {
            return;
        }
        segment.flags |= SegmentFlags::HAS_PARTITIONS;
    }

    const SegmentTemplates& templates_;
    std::vector<const Json::Value*> ancestors_;
};

void appendEndpoints(std::map<std::string, std::vector<std::string>>& into,
                     const std::map<std::string, std::vector<std::string>>& from) {
    for (const auto& [endpoint, paths] : from) {
        auto& list = into[endpoint];
        list.insert(list.end(), paths.begin(), paths.end());
    }
}

}  // namespace

std::shared_ptr<TarvoSegment> parseSegmentFromJson(const std::string& name,
                                                   const Json::Value& object,
                                                   const SegmentTemplates& templates) {
    return SegmentReader(templates).read(name, object);
}

std::vector<std::shared_ptr<TarvoSegment>> parseRootSegments(const Json::Value& paths,
                                                             const SegmentTemplates& templates) {
    if (!paths.isObject()) return {};
    return SegmentReader(templates).readAll(paths);
}

std::map<std::string, std::vector<std::string>> extractEndpoints(
    const std::vector<std::shared_ptr<TarvoSegment>>& segments, const std::string& prefix) {
    std::map<std::string, std::vector<std::string>> endpoints;
    for (const auto& segment : segments) {
        const std::string path = prefix.empty() ? segment->name : prefix + "." + segment->name;
        if (!segment->endpoint.empty()) endpoints[segment->endpoint].push_back(path);
        for (const auto& [key, children] : segment->branches) {
            appendEndpoints(endpoints, extractEndpoints(children, path));
        }
        if (!segment->partitions.empty()) appendEndpoints(endpoints, extractEndpoints(segment->partitions, path));
    }
    return endpoints;
}

void applyCascadeUpdates(std::vector<std::shared_ptr<TarvoSegment>>& segments,
                         const std::shared_ptr<TarvoSegment>& parent) {
    for (const auto& segment : segments) {
        if (parent) segment->parent = parent;
        for (auto& [key, children] : segment->branches) applyCascadeUpdates(children, segment);
        applyCascadeUpdates(segment->partitions, segment);
    }
}

}  // namespace tarvo::core
