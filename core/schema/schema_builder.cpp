// buildSchemaFromDocument: a merged schema document into a built schema.
// Tested by tests/core/schema/file_schema_loader_test.cpp (BuildTest).

#include "schema/schema_builder.h"

#include <algorithm>
#include <stdexcept>

#include "schema/schema_document.h"
#include "schema/segment_depth_error.h"
#include "schema/segment_overrides.h"
#include "tarvo/expressions/expression_parser.h"

namespace tarvo::core {
namespace {

VariableMap readAliases(const Json::Value& doc) {
    VariableMap aliases;
    if (!doc.isMember("aliases") || !doc["aliases"].isObject()) return aliases;
    const Json::Value& members = doc["aliases"];
    for (const std::string& alias : members.getMemberNames()) aliases[alias] = members[alias].asString();
    return aliases;
}

// String members stay text; every other member keeps its document value.
std::map<std::string, Context> templatesAsContexts(const SegmentTemplates& templates) {
    std::map<std::string, Context> result;
    for (const auto& [name, members] : templates) {
        Context& converted = result[name];
        for (const auto& [key, value] : members) {
            if (value.isString()) {
                converted[key] = value.asString();
            } else {
                converted[key] = value;
            }
        }
    }
    return result;
}

bool callsFunctor(const std::vector<std::string>& expressions) {
    return std::any_of(expressions.begin(), expressions.end(),
                       [](const std::string& text) { return text.find('$') != std::string::npos; });
}

void compileEntry(IExpressionParser& parser, Context& entry) {
    auto found = entry.find("expressions");
    if (found == entry.end()) return;
    const auto* expressions = std::any_cast<std::vector<std::string>>(&found->second);
    if (expressions == nullptr || !callsFunctor(*expressions)) return;
    try {
        entry["parsed"] = parser.parseExpressions(*expressions);
    } catch (...) {
        // An entry that does not compile is left as written; the resolver compiles on its own.
    }
}

void compileLevel(IExpressionParser& parser, const std::vector<std::shared_ptr<TarvoSegment>>& segments,
                  std::size_t level) {
    if (!segments.empty() && pastSegmentDepth(level)) throw SegmentDepthError(segments.front()->name);
    for (const auto& segment : segments) {
        for (Context& entry : segment->format) compileEntry(parser, entry);
        for (Context& entry : segment->parse) compileEntry(parser, entry);
        for (const auto& branch : segment->branches) compileLevel(parser, branch.second, level + 1);
    }
}

std::string uidOf(const Json::Value& doc) {
    return doc.isMember("uid") && doc["uid"].isString() ? doc["uid"].asString() : "";
}

// The root segments with the overrides applied, each linked to its parent. A document whose templates
// expand past the reader's bounds is refused here, where its file and uid are
// known; the loader logs the refusal as it logs every build that fails.
std::vector<std::shared_ptr<TarvoSegment>> readSegmentTrees(const Json::Value& doc, const std::string& path,
                                                            const SegmentTemplates& templates) {
    SegmentBudget budget;
    try {
        std::vector<std::shared_ptr<TarvoSegment>> roots;
        if (doc.isMember("paths") && doc["paths"].isObject()) {
            roots = parseRootSegments(doc["paths"], templates, budget);
        }
        if (doc.isMember("overrides")) applySegmentOverrides(roots, doc["overrides"], templates, budget);
        // Also where a tree that overrides took past the depth bound is refused.
        applyCascadeUpdates(roots, nullptr);
        return roots;
    } catch (const std::length_error& error) {
        throw std::length_error("Schema '" + uidOf(doc) + "' in " + path + " is too large: " + error.what());
    }
}

}  // namespace

SegmentTemplates collectTemplates(const Json::Value& doc) {
    SegmentTemplates templates;
    if (!doc.isMember("templates") || !doc["templates"].isObject()) return templates;
    const Json::Value& all = doc["templates"];
    for (const std::string& name : all.getMemberNames()) {
        const Json::Value& members = all[name];
        auto& collected = templates[name];
        // getMemberNames raises the document model's error for a template that is no object.
        for (const std::string& key : members.getMemberNames()) collected[key] = members[key];
    }
    return templates;
}

void compileSegmentExpressions(IExpressionParser& parser,
                               const std::vector<std::shared_ptr<TarvoSegment>>& segments) {
    compileLevel(parser, segments, 1);
}

TarvoSchema buildSchemaFromDocument(const Json::Value& doc, const std::string& path, Registry& registry) {
    const SegmentTemplates templates = collectTemplates(doc);
    std::vector<std::shared_ptr<TarvoSegment>> roots = readSegmentTrees(doc, path, templates);

    ExpressionParser parser(registry, readAliases(doc));
    compileSegmentExpressions(parser, roots);

    TarvoSchema schema;
    if (doc.isMember("config")) schema.config = parseConfig(doc["config"]);
    schema.info = parseSchemaInfo(doc, path);
    schema.info.endpoints = extractEndpoints(roots, "");
    schema.root_segments = std::move(roots);
    schema.templates = templatesAsContexts(templates);
    return schema;
}

}  // namespace tarvo::core
