// The template operations: availableTemplates, parseTemplateValue,
// formatTemplateValue and schemaFromPath over the matching schemas.
// Tested by tests/core/resolvers/template_operations_test.cpp.
#include "resolvers/template_operations.h"

#include "tarvo/json_value.h"

#include <set>

#include "resolvers/segment_formatting.h"
#include "resolvers/segment_parsing.h"
#include "schema/segment_reader.h"
#include "tarvo/expressions/expression_evaluator.h"

namespace tarvo::resolvers {
namespace {

// Tries each type a Context value may hold, in turn: a Json::Value is returned as it is, and a
// string, int, bool or double is wrapped. A vector of strings becomes an array, and a nested
// Context becomes an object converted member by member. Any other type gives a null Json::Value.
Json::Value anyToJson(const std::any& value) {
    if (const auto* json = std::any_cast<Json::Value>(&value)) return *json;
    if (const auto* text = std::any_cast<std::string>(&value)) return Json::Value(*text);
    if (const auto* number = std::any_cast<int>(&value)) return Json::Value(*number);
    if (const auto* flag = std::any_cast<bool>(&value)) return Json::Value(*flag);
    if (const auto* real = std::any_cast<double>(&value)) return Json::Value(*real);
    if (const auto* texts = std::any_cast<std::vector<std::string>>(&value)) {
        Json::Value array(Json::arrayValue);
        for (const std::string& text : *texts) array.append(text);
        return array;
    }
    if (const auto* nested = std::any_cast<Context>(&value)) {
        Json::Value object(Json::objectValue);
        for (const auto& [key, member] : *nested) object[key] = anyToJson(member);
        return object;
    }
    return Json::Value();
}

// Each template member is converted by anyToJson, so that parseSegmentFromJson can resolve a
// template reference against this schema's templates.
core::SegmentTemplates templatesAsJson(const std::map<std::string, Context>& templates) {
    core::SegmentTemplates converted;
    for (const auto& [name, members] : templates) {
        auto& target = converted[name];
        for (const auto& [member, value] : members) target[member] = anyToJson(value);
    }
    return converted;
}

// The part after the last dot, or the whole name when it has none: "segment.host" gives "host",
// "host" gives "host".
std::string lastKeyPart(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

using FlatContext = std::map<std::string, std::string>;

// A case's condition: one "key" or a list of "keys", each present (or absent)
// as "exists" says. A condition without a usable form never holds.
bool templateConditionHolds(const Json::Value& when, const FlatContext& flat) {
    if (!when.isObject()) return false;
    // Single-key form: holds when the key's presence in the flattened context equals "exists";
    // {"key":"port","exists":false} holds only when no "port" entry was flattened.
    if (when.isMember("key") && when.isMember("exists")) {
        return (flat.count(when["key"].asString()) != 0) == when["exists"].asBool();
    }
    if (when.isMember("keys") && when.isMember("exists")) {
        const bool exists = when["exists"].asBool();
        const Json::Value& keys = when["keys"];
        if (!keys.isArray()) return true;
        // Every listed key must agree with "exists", so one disagreeing key fails the whole
        // condition; an empty array holds.
        for (const Json::Value& key : keys) {
            if ((flat.count(key.asString()) != 0) != exists) return false;
        }
        return true;
    }
    return false;
}

// The expressions of a template's "format" whose conditions hold, in order.
std::vector<std::string> templateExpressions(const std::any& format, const FlatContext& flat) {
    // A format given as a plain string, or as a JSON string, is one unconditional expression. Any
    // other shape that is not an array gives no expressions.
    if (const auto* text = std::any_cast<std::string>(&format)) return {*text};
    const auto* json = std::any_cast<Json::Value>(&format);
    if (json == nullptr) return {};
    if (json->isString()) return {json->asString()};
    if (!json->isArray()) return {};
    std::vector<std::string> expressions;
    for (const Json::Value& entry : *json) {
        // Entries that are not objects, or lack "expression", add nothing. An entry without "when"
        // is always taken.
        if (!entry.isObject()) continue;
        if (entry.isMember("when") && !templateConditionHolds(entry["when"], flat)) continue;
        if (entry.isMember("expression")) expressions.push_back(entry["expression"].asString());
    }
    return expressions;
}

// One pass: every placeholder must name a flattened key; inserted text is final.
std::optional<std::string> substituteFlat(const std::string& text, const FlatContext& flat) {
    std::string output;
    std::size_t copied = 0;
    // Each search resumes in the original text after the last placeholder, so values already
    // inserted are never scanned again. One unknown key fails the whole text rather than leaving a
    // placeholder in it.
    while (auto placeholder = findPlaceholder(text, copied)) {
        auto found = flat.find(placeholder->key);
        if (found == flat.end()) return std::nullopt;
        output.append(text, copied, placeholder->begin - copied);
        output += found->second;
        copied = placeholder->end;
    }
    output.append(text, copied, std::string::npos);
    return output;
}

// Members of a template that cannot be read are a fault of its schema file: the
// schema is passed over for that template, and the fault told once.
void reportTemplateFault(GenericResolver::Impl& engine, const std::string& uid,
                         const std::string& templateName, const std::exception& error) {
    // Uid and template name are joined by a NUL, so pairs such as ("a","bc") and ("ab","c") stay
    // distinct. The insert reports false for a pair already seen, which keeps each fault to one
    // log line per engine.
    if (!engine.reportedTemplateFaults().insert(uid + '\0' + templateName).second) return;
    operationLog()->error("Template '{}' of schema '{}' cannot be used: {}", templateName, uid, error.what());
}

// One candidate's answer through a template; throws what a broken template raises.
std::optional<Context> parseThroughTemplate(GenericResolver::Impl& engine, const std::string& value,
                                            const std::string& templateName,
                                            const std::optional<Context>& context, const SchemaPtr& schema) {
    // The template is read as a segment that only references it, {"template": name}, resolved
    // against this schema's own templates.
    Json::Value reference(Json::objectValue);
    reference["template"] = templateName;
    const auto segment =
        core::parseSegmentFromJson(templateName, reference, templatesAsJson(schema->templates));
    // A template with no parse expressions cannot answer for any value.
    if (segment->parse.empty()) return std::nullopt;

    core::RegexMatch match;
    // With a non-empty pattern the value must match it case-sensitively. A pattern the regex
    // engine rejects counts as no match, not as a template fault, and the match is passed to the
    // evaluator only when a pattern was used.
    const bool patterned = segment->pattern && !segment->pattern->empty();
    if (patterned) {
        try {
            if (!engine.patterns().match(*segment->pattern, value, core::kRegexCaseSensitive, &match)) {
                return std::nullopt;
            }
        } catch (const std::regex_error&) {
            return std::nullopt;
        }
    }
    const ParseResult result =
        evaluateParseExpressions(engine, *segment, value, "", context.value_or(Context{}), schema,
                                 patterned ? &match : nullptr);
    if (!result.success) return std::nullopt;
    Context answer;
    // Outputs are keyed by their last dotted part, so "segment.host" becomes "host". The raw value
    // is then stored under "value" and overwrites any output of that name.
    for (const auto& [name, output] : result.outputs) answer[lastKeyPart(name)] = output.value;
    answer["value"] = value;
    return answer;
}

std::optional<std::string> formatThroughTemplate(GenericResolver::Impl& engine, const std::any& format,
                                                 const Context& context, const FlatContext& flat,
                                                 const SchemaPtr& schema) {
    // Expressions are tried in order. One whose placeholders cannot all be filled, whose
    // evaluation fails, or which gives no string "output" is passed over for the next.
    for (const std::string& expression : templateExpressions(format, flat)) {
        auto text = substituteFlat(expression, flat);
        if (!text) continue;
        // The template's own text decides: a "$" that a value brought in is data.
        if (expression.find('$') == std::string::npos) return text;
        // Text with "$" is compiled and evaluated. Because emplace keeps existing entries, a
        // context key wins over a flattened key of the same name.
        const TarvoExpressionGraph& graph = engine.compiledGraph({expression}, *schema);
        if (graph.expressions.empty()) continue;
        FunctorContext functorContext{context, "", "", {}};
        for (const auto& [key, value] : flat) functorContext.context.emplace(key, value);
        const ParseResult result =
            core::ExpressionEvaluator(engine.registry()).evaluateGraph(graph, functorContext, schema->config);
        if (!result.success) continue;
        auto output = result.outputs.find("output");
        if (output == result.outputs.end()) continue;
        const auto* answer = std::any_cast<std::string>(&output->second.value);
        // An answer that still echoes a placeholder of the expression counts as no answer.
        if (answer != nullptr && !echoesPlaceholder(*answer, {expression})) return *answer;
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> availableTemplates(GenericResolver::Impl& engine,
                                            const OptionalList& schemaFilter) {
    // `seen` keeps each name once, and `names` keeps the order in which names are first met across
    // the matching schemas.
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const TarvoSchemaInfo& info : engine.getMatchingSchemas(schemaFilter, std::nullopt)) {
        const SchemaPtr built = engine.loader().tryLoadSchema(info.uid);
        // A schema that cannot be built contributes no templates.
        if (!built) continue;
        for (const auto& [name, members] : built->templates) {
            if (seen.insert(name).second) names.push_back(name);
        }
    }
    return names;
}

Context parseTemplateValue(GenericResolver::Impl& engine, const std::string& value,
                           const std::string& templateName, const std::optional<Context>& context,
                           const OptionalList& schemaFilter) {
    // Schemas are tried in match order, and the first answer wins. A template that throws is
    // reported, and the next schema is tried.
    for (const TarvoSchemaInfo& info : engine.getMatchingSchemas(schemaFilter, std::nullopt)) {
        const SchemaPtr built = engine.loader().tryLoadSchema(info.uid);
        if (!built || built->templates.count(templateName) == 0) continue;
        try {
            if (auto answer = parseThroughTemplate(engine, value, templateName, context, built)) {
                return std::move(*answer);
            }
        } catch (const std::exception& error) {
            reportTemplateFault(engine, info.uid, templateName, error);
        }
    }
    return {};
}

std::string formatTemplateValue(GenericResolver::Impl& engine, const Context& context,
                                const std::string& templateName, const OptionalList& schemaFilter) {
    const auto candidates = engine.getMatchingSchemas(schemaFilter, std::nullopt);
    FlatContext flat;
    // Keys are flattened to dotted text, and each top-level key also gets "context." and "entity."
    // aliases: {"host":"x"} gives "host", "context.host" and "entity.host". The loop walks a copy,
    // so the aliases it adds are not visited, and emplace leaves any key already present.
    flattenContext(context, "", flat);
    for (const auto& [key, text] : FlatContext(flat)) {
        if (key.find('.') != std::string::npos) continue;
        flat.emplace("context." + key, text);
        flat.emplace("entity." + key, text);
    }

    for (const TarvoSchemaInfo& info : candidates) {
        const SchemaPtr built = engine.loader().tryLoadSchema(info.uid);
        if (!built) continue;
        auto found = built->templates.find(templateName);
        if (found == built->templates.end()) continue;
        // A template without a "format" member cannot format, so the next schema is tried.
        auto format = found->second.find("format");
        if (format == found->second.end()) continue;
        try {
            if (auto answer = formatThroughTemplate(engine, format->second, context, flat, built)) {
                return std::move(*answer);
            }
        } catch (const std::exception& error) {
            reportTemplateFault(engine, info.uid, templateName, error);
        }
    }
    return {};
}

std::optional<std::string> schemaFromPath(GenericResolver::Impl& engine, const std::string& path) {
    // A schema that cannot be built is no answer.
    for (const TarvoSchemaInfo& info : engine.getMatchingSchemas(std::nullopt, path)) {
        // The first candidate that builds is the answer; later ones are not loaded.
        if (engine.loader().tryLoadSchema(info.uid)) return info.uid;
    }
    return std::nullopt;
}

// Texts and integers by dotted key path, as the evaluator flattens variables.
void flattenContext(const Context& context, const std::string& prefix,
                    std::map<std::string, std::string>& out) {
    // Flattening is left to the evaluator, so these keys have the same names as the evaluator's
    // variables.
    core::ExpressionEvaluator::flattenMap(context, prefix, out);
}

}  // namespace tarvo::resolvers
