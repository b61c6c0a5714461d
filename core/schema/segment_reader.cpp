// SegmentReader: segment objects of a schema document into TarvoSegment trees.
// Tested by tests/core/schema/segment_reader_test.cpp.

#include "schema/segment_reader.h"

#include <charconv>
#include <cmath>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "schema/segment_depth_error.h"

namespace tarvo::core {
namespace {

// Characters that make a pattern a regular expression rather than literal text.
constexpr char kPatternMetacharacters[] = "()[]{}+*?|^$\\.";

// Writes `number` in base ten with std::to_chars; 24 bytes hold the 20 digits of the largest
// 64-bit value, so the result always fits, e.g. decimal(256) gives "256".
std::string decimal(std::size_t number) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    return std::string(buffer, result.ptr);
}

// A member that is present but is not a string, such as a number or an object, counts as absent
// here, so callers fall through to their other accepted shapes.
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
    // Type and size are compared first, so the loops below can index `b` with `a`'s indices.
    // jsoncpp gives int and unsigned int different types, so 1 and 1u differ here.
    if (a.type() != b.type() || a.size() != b.size()) return false;
    if (a.isArray()) {
        for (Json::ArrayIndex i = 0; i < a.size(); ++i) {
            if (!sameValue(a[i], b[i])) return false;
        }
        return true;
    }
    if (a.isObject()) {
        // jsoncpp keeps object members in a sorted map, so equal objects give equal name lists
        // whatever order their members were written in.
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
        // Any two NaNs count as equal, and 0.0 and -0.0 count as different through their sign
        // bits. Every other pair of reals compares by value.
        return (std::isnan(x) && std::isnan(y)) || (x == y && std::signbit(x) == std::signbit(y));
    }
    return a == b;
}

Context makeEntry() {
    Context entry;
    // Every entry starts with empty WHEN and PARSED slots, which the header promises are always
    // present.
    entry[entry_key::WHEN] = std::any{};
    entry[entry_key::PARSED] = std::any{};
    return entry;
}

Context makeEntry(std::vector<std::string> expressions) {
    Context entry = makeEntry();
    entry[entry_key::EXPRESSIONS] = std::move(expressions);
    return entry;
}

// A target that reads the whole matched text into the variable "value", as the single-name
// "target" members declare.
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
            // An integer group stays an int and a text group stays a string; any other type leaves
            // the group unset rather than raising.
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
            // Unlike targetFromJson, asInt raises Json::LogicError for a group that cannot become
            // an int, such as a string. That keeps the std::get<int> on the next line valid.
            target.group = value["group"].asInt();
            described["group"] = std::get<int>(*target.group);
            if (value["type"].isString()) {
                target.type = value["type"].asString();
                described["type"] = target.type;
            }
            if (value.isMember("is_array")) target.is_array = value["is_array"].asBool();
            // is_array is recorded in the entry only when true, matching the entry shape the
            // header describes.
            if (target.is_array) described["is_array"] = true;
            result[name] = std::move(described);
        } else {
            // Values that are neither text nor an object with a group are dropped, both from the
            // entry and from the segment.
            continue;
        }
        // Targets the segment already has are never overwritten by a parse entry.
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
        // Options join into one alternation group, e.g. ["get","put"] gives "(get|put)". An empty
        // array gives "()".
        std::string pattern = "(";
        const std::vector<std::string> options = elementTexts(object["options"]);
        for (std::size_t i = 0; i < options.size(); ++i) {
            if (i > 0) pattern += '|';
            pattern += options[i];
        }
        segment.pattern = pattern + ")";
    }
}

// Read while a load may be inside a region: made as the library loads (not
// under the guard of a static on first use, which a fork may leave taken) and
// never destroyed (exit does not wait for a thread still loading).
const auto* const kFlagNames = new std::map<std::string, SegmentFlags>{
    {"deprecated", SegmentFlags::DEPRECATED}, {"readonly", SegmentFlags::READONLY},
    {"promote", SegmentFlags::PROMOTE},       {"omit", SegmentFlags::OMIT},
    {"intermediate", SegmentFlags::INTERMEDIATE}, {"fallback", SegmentFlags::FALLBACK},
};

SegmentFlags flagNamed(const std::string& name) {
    // Unknown flag names map to SegmentFlags::NONE instead of raising.
    const auto found = kFlagNames->find(name);
    return found == kFlagNames->end() ? SegmentFlags::NONE : found->second;
}

void readFlags(const Json::Value& object, TarvoSegment& segment) {
    if (object.isMember("flags") && object["flags"].isArray()) {
        // Listed flags and the boolean switches below only add bits, so a flag named in either
        // place is set.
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
        // asBool raises Json::LogicError for a value jsoncpp cannot convert to bool, such as a
        // string or an object.
        if (object.isMember(key) && object[key].asBool()) segment.flags |= flag;
    }
}

// True when the segment declares targets of its own; parse entries may then
// no longer add any.
bool readTargets(const Json::Value& object, TarvoSegment& segment) {
    // Any "targets" member counts as a declaration, even a non-object one that adds no target, so
    // later parse entries cannot add targets either.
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
        // Its targets reach the segment only when the segment declared none of its own
        // (`hasTargets` false).
        entry[entry_key::TARGETS] = entryTargets(source["targets"], hasTargets ? nullptr : &segment);
    }
    // A lone "target" is used only when no "targets" member exists; it names a target that takes
    // the whole text as "value".
    if (isStringMember(source, "target") && !source.isMember("targets")) {
        segment.targets[source["target"].asString()] = valueTarget("value");
    }
    return entry;
}

Context parseEntryFromElement(const Json::Value& element) {
    Context entry = makeEntry();
    // A non-object element still yields an entry, with only its empty WHEN and PARSED slots, so
    // parse entries keep their positions.
    if (!element.isObject()) return entry;
    if (element.isMember("expressions")) {
        entry[entry_key::EXPRESSIONS] = elementTexts(element["expressions"]);
    } else if (element.isMember("expression")) {
        entry[entry_key::EXPRESSIONS] = std::vector<std::string>{element["expression"].asString()};
    }
    if (element.isMember("targets") && element["targets"].isObject()) {
        // Targets of array elements stay in their entry and never become segment targets.
        entry[entry_key::TARGETS] = entryTargets(element["targets"], nullptr);
    }
    return entry;
}

void readParseEntries(const Json::Value& object, TarvoSegment& segment, bool hasTargets) {
    if (!object.isMember("parse")) return;
    const Json::Value& parse = object["parse"];
    if (parse.isObject()) {
        // An object "parse" gives exactly one entry, which can also add segment targets; an array
        // gives one entry per element.
        segment.parse.push_back(parseEntryFromObject(parse, segment, hasTargets));
    } else if (parse.isArray()) {
        for (const Json::Value& element : parse) segment.parse.push_back(parseEntryFromElement(element));
    }
}

Context whenCondition(const Json::Value& when) {
    Context condition;
    // A single "key" wins over a "keys" array when both are present.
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
    // Four shapes are accepted: a string, an object with expressions, an array of strings (one
    // entry holding all of them) and an array of cases.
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
    // Runs after readFormatEntries, so any explicit format, even one that yields no expressions,
    // suppresses the default.
    if (!segment.format.empty()) return;
    for (const auto& [name, target] : segment.targets) {
        // The first whole-text target in the map's order wins, e.g. target "host" with variable
        // "value" gives the format "{host}".
        if (target.variable && *target.variable == "value") {
            segment.format.push_back(makeEntry({"{" + name + "}"}));
            return;
        }
    }
    // Pattern "GET" becomes its own format. Pattern "a.b" contains '.', a metacharacter, so it
    // gets no default.
    if (segment.pattern && segment.pattern->find_first_of(kPatternMetacharacters) == std::string::npos) {
        segment.format.push_back(makeEntry({*segment.pattern}));
    }
}

void readEndpoint(const Json::Value& object, TarvoSegment& segment) {
    if (isStringMember(object, "endpoint")) segment.endpoint = object["endpoint"].asString();
}

void readPlainMembers(const Json::Value& object, TarvoSegment& segment) {
    if (object.isMember("format_update_keys") && object["format_update_keys"].isArray()) {
        // Keys are appended after any the segment already holds.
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

// Bytes a JSON value stands for once read: its texts and member names, and a
// word for every other scalar.
std::size_t jsonSize(const Json::Value& value) {
    if (value.isString()) {
        const char* begin = nullptr;
        const char* end = nullptr;
        value.getString(&begin, &end);
        // The length comes from the string's bounds, so embedded null bytes are counted too.
        return static_cast<std::size_t>(end - begin);
    }
    // Each non-text scalar counts as 8 bytes, e.g. {"ab":[1,"xyz"]} counts 2 + 8 + 3 = 13.
    if (!value.isArray() && !value.isObject()) return sizeof(double);
    std::size_t size = 0;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (value.isObject()) size += it.name().size();
        size += jsonSize(*it);
    }
    return size;
}

// The members a segment keeps for itself; its children are segments of their own
// and are counted when they are read.
std::size_t ownSize(const Json::Value& object) {
    std::size_t size = 0;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string name = it.name();
        // Child lists are skipped entirely, names included, because each child pays for itself
        // when read.
        if (name == "paths" || name == "partitions") continue;
        size += name.size();
        // Every member except a "switch" array counts its name plus jsonSize of its value.
        if (name != "switch" || !it->isArray()) {
            size += jsonSize(*it);
            continue;
        }
        // For a switch, each object branch counts its members except "paths". Non-object branches
        // count nothing.
        for (const Json::Value& branch : *it) {
            if (!branch.isObject()) continue;
            for (auto member = branch.begin(); member != branch.end(); ++member) {
                if (member.name() != "paths") size += member.name().size() + jsonSize(*member);
            }
        }
    }
    return size;
}

// Lays the members of a template under a segment's object in place: members the
// object has win, objects on both sides merge member by member. Gives the same
// value as merging with the template as base, but costs only the template's size,
// so a long chain of templates is not copied again at every step.
void mergeUnder(Json::Value& overlay, const Json::Value& base);

void mergeMemberUnder(Json::Value& overlay, const std::string& name, const Json::Value& value) {
    // An absent member is copied in whole. A member both sides hold as objects is merged one level
    // further down. In every other case the overlay's value stays, e.g. overlay {"a":1} under base
    // {"a":{"b":2}} keeps "a":1.
    if (!overlay.isMember(name)) {
        overlay[name] = value;
    } else if (overlay[name].isObject() && value.isObject()) {
        mergeUnder(overlay[name], value);
    }
}

void mergeUnder(Json::Value& overlay, const Json::Value& base) {
    for (auto it = base.begin(); it != base.end(); ++it) mergeMemberUnder(overlay, it.name(), *it);
}

// Reads the segment trees of one schema within its SegmentBudget and
// kMaxSegmentDepth. Recursion follows the levels of the tree, which the depth
// bound keeps shallow enough for any stack.
class SegmentReader {
public:
    // Holds references only, so the templates and the budget must outlive the reader.
    SegmentReader(const SegmentTemplates& templates, SegmentBudget& budget)
        : templates_(templates), budget_(budget) {}

    std::shared_ptr<TarvoSegment> read(const std::string& name, const Json::Value& object) {
        const bool templated = isStringMember(object, "template");
        // The guard runs before the Level opens; once open, this object would sit among the open
        // template objects and match itself.
        if (templated) guardAgainstCycle(name, object);
        // Opening the level first puts this segment at frames_.back(), which spend and
        // boundMessage read. It also enforces the depth limit before any expansion is done.
        Level level(*this, name, templated ? &object : nullptr);

        std::string templateName;
        Json::Value expanded;
        // `expanded` stays alive until this read returns. Child objects inside it, whose addresses
        // open levels keep, therefore stay valid while their subtrees are read.
        if (templated) expanded = applyTemplates(object, templateName);
        const Json::Value& merged = templated ? expanded : object;
        // The segment pays before any child is read, so an oversized tree fails as early as its
        // first segment past the bound.
        spend(merged);

        auto segment = std::make_shared<TarvoSegment>();
        segment->name = name;
        segment->template_name = templateName;
        readPattern(merged, *segment);
        readFlags(merged, *segment);
        readEndpoint(merged, *segment);
        // Targets are read before parse entries, because `hasTargets` decides whether parse
        // targets may join the segment.
        const bool hasTargets = readTargets(merged, *segment);
        readParseEntries(merged, *segment, hasTargets);
        readFormatEntries(merged, *segment);
        // Must follow the target and format reads, since the default depends on both.
        addDefaultFormat(*segment);
        readPlainMembers(merged, *segment);
        // Children are read last and in this order: default paths, switch branches, then
        // partitions.
        readDefaultChildren(merged, *segment);
        readSwitch(merged, *segment);
        readPartitions(merged, *segment);
        return segment;
    }

    std::vector<std::shared_ptr<TarvoSegment>> readAll(const Json::Value& segments) {
        std::vector<std::shared_ptr<TarvoSegment>> result;
        // Segments come back in the order getMemberNames gives, which for jsoncpp is ascending by
        // name.
        for (const std::string& name : segments.getMemberNames()) result.push_back(read(name, segments[name]));
        return result;
    }

private:
    // One segment being read, with what its descendants need to know of it.
    struct Frame {
        std::string name;
        // Length of the dotted path from the first open level down to this segment.
        std::size_t pathLength = 0;
        std::string templateName;  // empty when the segment's object names none
        // The segment's own object, set only when it names a template; close uses it to unregister
        // that object.
        const Json::Value* object = nullptr;
    };

    // Keeps a segment on the stack of open levels while its subtree is read.
    class Level {
    public:
        Level(SegmentReader& reader, const std::string& name, const Json::Value* templatedObject)
            : reader_(reader) {
            // When open throws, no frame has been pushed, and the destructor does not run for an
            // unfinished constructor, so the stack stays balanced.
            reader_.open(name, templatedObject);
        }
        // Runs even when reading the subtree throws, so frames_ and openTemplates_ unwind with the
        // exception.
        ~Level() { reader_.close(); }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

    private:
        SegmentReader& reader_;
    };

    void open(const std::string& name, const Json::Value* templatedObject) {
        // With 256 frames open, the 257th level raises and reports itself as level 257.
        if (frames_.size() >= kMaxSegmentDepth) {
            throw std::length_error(boundMessage("the limit of " + decimal(kMaxSegmentDepth) + " levels", name, frames_.size() + 1));
        }
        Frame frame;
        frame.name = name;
        // "a" gives 1, then its child "bc" gives 1 + 1 + 2 = 4, the length of "a.bc".
        frame.pathLength = frames_.empty() ? name.size() : frames_.back().pathLength + 1 + name.size();
        if (templatedObject != nullptr) {
            frame.templateName = (*templatedObject)["template"].asString();
            frame.object = templatedObject;
            openTemplates_[frame.templateName].push_back(templatedObject);
        }
        frames_.push_back(std::move(frame));
    }

    void close() {
        // The find below always succeeds, because open registered this frame's object under the
        // same template name.
        const Frame& frame = frames_.back();
        if (frame.object != nullptr) {
            auto open = openTemplates_.find(frame.templateName);
            open->second.pop_back();
            if (open->second.empty()) openTemplates_.erase(open);
        }
        frames_.pop_back();
    }

    void spend(const Json::Value& merged) {
        const Frame& frame = frames_.back();
        // A root "a" whose own members count 20 bytes spends 512 + 20 + 1 + 64 = 597. Its child
        // "b" pays for path "a.b" (3 bytes) and 2 × 64 for its level.
        const std::size_t size =
            kSegmentRecordSize + ownSize(merged) + frame.pathLength + kPathLevelSize * frames_.size();
        if (!budget_.spend(size)) {
            throw std::length_error(
                boundMessage("the limit of " + decimal(kMaxExpandedSize) + " bytes expanded", frame.name,
                             frames_.size()));
        }
    }

    // "Segment tree passes <bound> at segment 'c' (level 7) of template 'T'":
    // the template is the nearest one that the segment or an ancestor names, the
    // one whose expansion went too far.
    std::string boundMessage(const std::string& bound, const std::string& name, std::size_t level) const {
        std::string message =
            "Segment tree passes " + bound + " at segment '" + name + "' (level " + decimal(level) + ")";
        // Searches from the innermost open level outward, so the nearest naming template is
        // reported.
        for (auto frame = frames_.rbegin(); frame != frames_.rend(); ++frame) {
            if (!frame->templateName.empty()) return message + " of template '" + frame->templateName + "'";
        }
        return message;
    }

    // A segment is read from its object alone, so meeting an object equal to
    // one still being read further up means the same subtree would be read
    // again below itself, without end. Only template expansion can produce
    // such a repeat; without templates every child is smaller than its parent.
    // An object can only repeat one that names the same template.
    void guardAgainstCycle(const std::string& name, const Json::Value& object) const {
        const std::string templateName = object["template"].asString();
        const auto open = openTemplates_.find(templateName);
        // No open level names this template, so no repeat is possible.
        if (open == openTemplates_.end()) return;
        for (const Json::Value* ancestor : open->second) {
            // Compares original objects, before expansion, using sameValue so that NaN members
            // still match.
            if (sameValue(*ancestor, object)) {
                throw Json::LogicError("Template '" + templateName +
                                       "' is used again inside its own segments (at segment '" + name + "')");
            }
        }
    }

    // Follows the chain of "template" members; the segment's own members win.
    Json::Value applyTemplates(const Json::Value& object, std::string& keptName) const {
        // Example: {template:"A", x:1}, with A = {template:"B", y:2} and B = {x:9, z:3}, gives
        // {x:1, y:2, z:3} and keeps the name "A".
        Json::Value merged = object;
        std::set<std::string> visited;
        while (isStringMember(merged, "template")) {
            const std::string name = merged["template"].asString();
            // Only the first template name is kept, even when that template is missing from
            // `templates_`.
            if (visited.empty()) keptName = name;
            // A name met again within the chain ends it instead of looping forever.
            if (!visited.insert(name).second) break;
            const auto found = templates_.find(name);
            if (found == templates_.end()) break;
            // Removing the member first lets a template's own "template" member land in `merged`
            // and continue the chain.
            merged.removeMember("template");
            for (const auto& [member, value] : found->second) mergeMemberUnder(merged, member, value);
        }
        // Clears whatever "template" remains after a stop on a missing or repeated name.
        merged.removeMember("template");
        return merged;
    }

    void readDefaultChildren(const Json::Value& object, TarvoSegment& segment) {
        if (!object.isMember("paths") || !object["paths"].isObject()) return;
        auto children = readAll(object["paths"]);
        // Default children go under the empty branch key, and only when there is at least one.
        if (!children.empty()) segment.branches[""] = std::move(children);
    }

    void readSwitch(const Json::Value& object, TarvoSegment& segment) {
        if (!object.isMember("switch") || !object["switch"].isArray()) return;
        const Json::Value& branches = object["switch"];
        for (Json::ArrayIndex i = 0; i < branches.size(); ++i) {
            const Json::Value& branch = branches[i];
            // A branch without "value" is keyed by its array index, e.g. the third branch is keyed
            // "2".
            const std::string value = branch.isMember("value") ? branch["value"].asString() : decimal(i);
            if (branch.isMember("paths") && branch["paths"].isObject()) {
                // Unlike default children, an empty "paths" object still creates an empty branch
                // here.
                segment.branches[value] = readAll(branch["paths"]);
            }
            // An endpoint is recorded even for a branch without paths.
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
                // Unnamed elements are named by index, e.g. "partition_0".
                const std::string name =
                    element.isMember("name") ? element["name"].asString() : "partition_" + decimal(i);
                segment.partitions.push_back(read(name, element));
            }
        } else {
            return;
        }
        // Set whenever "partitions" is an object or an array, even when it holds no segments.
        segment.flags |= SegmentFlags::HAS_PARTITIONS;
    }

    const SegmentTemplates& templates_;
    SegmentBudget& budget_;
    std::vector<Frame> frames_;
    // Objects of open levels that name a template, by that template's name.
    std::unordered_map<std::string, std::vector<const Json::Value*>> openTemplates_;
};

void throwIfPast(const std::vector<std::shared_ptr<TarvoSegment>>& segments, std::size_t level) {
    // Only a non-empty list can be too deep, and the error names its first segment.
    if (!segments.empty() && pastSegmentDepth(level)) throw SegmentDepthError(segments.front()->name);
}

// Each endpoint's paths in depth-first pre-order; `segments` lie at `level`.
void collectEndpoints(const std::vector<std::shared_ptr<TarvoSegment>>& segments, const std::string& prefix,
                      std::size_t level, std::map<std::string, std::vector<std::string>>& endpoints) {
    throwIfPast(segments, level);
    for (const auto& segment : segments) {
        // Branch keys never appear in the path; a segment under prefix "api" named "v1" gives
        // "api.v1".
        const std::string path = prefix.empty() ? segment->name : prefix + "." + segment->name;
        // An empty endpoint means none, so such segments are not listed.
        if (!segment->endpoint.empty()) endpoints[segment->endpoint].push_back(path);
        // Every branch is walked before the partitions, and each level below adds one to `level`.
        for (const auto& [key, children] : segment->branches) collectEndpoints(children, path, level + 1, endpoints);
        collectEndpoints(segment->partitions, path, level + 1, endpoints);
    }
}

void linkToParent(std::vector<std::shared_ptr<TarvoSegment>>& segments, const std::shared_ptr<TarvoSegment>& parent,
                  std::size_t level) {
    throwIfPast(segments, level);
    for (const auto& segment : segments) {
        // A null parent leaves the top segments' links alone, but their descendants are always
        // linked to the segment above them.
        if (parent) segment->parent = parent;
        for (auto& [key, children] : segment->branches) linkToParent(children, segment, level + 1);
        linkToParent(segment->partitions, segment, level + 1);
    }
}

}  // namespace

namespace {

bool spendFrom(std::size_t& spent, std::size_t bound, std::size_t amount) {
    // `spent` never passes `bound`, because it grows only after this check passes, so the
    // subtraction cannot wrap. With bound 10 and spent 7, an amount of 4 fails and changes
    // nothing, while 3 brings spent to 10.
    if (amount > bound - spent) return false;
    spent += amount;
    return true;
}

}  // namespace

bool SegmentBudget::spend(std::size_t size) { return spendFrom(spent_, kMaxExpandedSize, size); }

bool SegmentBudget::spendListing(std::size_t steps) { return spendFrom(listed_, kMaxOverrideListing, steps); }

std::shared_ptr<TarvoSegment> parseSegmentFromJson(const std::string& name,
                                                   const Json::Value& object,
                                                   const SegmentTemplates& templates) {
    // A fresh budget per call, so separate calls do not add up against one bound.
    SegmentBudget budget;
    return parseSegmentFromJson(name, object, templates, budget);
}

std::shared_ptr<TarvoSegment> parseSegmentFromJson(const std::string& name,
                                                   const Json::Value& object,
                                                   const SegmentTemplates& templates,
                                                   SegmentBudget& budget) {
    // A new reader each call starts with no open levels, so depth counts from this segment.
    return SegmentReader(templates, budget).read(name, object);
}

std::vector<std::shared_ptr<TarvoSegment>> parseRootSegments(const Json::Value& paths,
                                                             const SegmentTemplates& templates) {
    SegmentBudget budget;
    return parseRootSegments(paths, templates, budget);
}

std::vector<std::shared_ptr<TarvoSegment>> parseRootSegments(const Json::Value& paths,
                                                             const SegmentTemplates& templates,
                                                             SegmentBudget& budget) {
    // A missing or non-object "paths" gives no roots and spends nothing.
    if (!paths.isObject()) return {};
    return SegmentReader(templates, budget).readAll(paths);
}

std::map<std::string, std::vector<std::string>> extractEndpoints(
    const std::vector<std::shared_ptr<TarvoSegment>>& segments, const std::string& prefix) {
    std::map<std::string, std::vector<std::string>> endpoints;
    // The given segments count as level 1, matching how the reader counts its frames.
    collectEndpoints(segments, prefix, 1, endpoints);
    return endpoints;
}

void applyCascadeUpdates(std::vector<std::shared_ptr<TarvoSegment>>& segments,
                         const std::shared_ptr<TarvoSegment>& parent) {
    // Starts at level 1, so the depth limit applies from the given segments down.
    linkToParent(segments, parent, 1);
}

}  // namespace tarvo::core
