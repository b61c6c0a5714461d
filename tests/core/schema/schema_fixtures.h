// Schema fixtures: JSON documents and segment trees for the schema tests.

#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include <json/json.h>

#include "schema/segment_reader.h"

// Test documents are plain JSON, read with jsoncpp's own reader.
namespace tarvo::test {

inline Json::Value parseJsonText(const std::string& text) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
        throw std::runtime_error("bad test JSON: " + errors + "\n" + text);
    }
    return value;
}

inline std::string schemaDataPath(const std::string& name) {
    return std::string(TARVO_TEST_DATA_DIR) + "/schema/" + name;
}

inline Json::Value readSchemaFixture(const std::string& name) {
    std::ifstream file(schemaDataPath(name));
    if (!file) throw std::runtime_error("missing fixture " + name);
    std::stringstream text;
    text << file.rdbuf();
    return parseJsonText(text.str());
}

// The templates of a document in the form the segment reader takes.
inline core::SegmentTemplates templatesOf(const Json::Value& document) {
    core::SegmentTemplates templates;
    const Json::Value& declared = document["templates"];
    for (const std::string& name : declared.getMemberNames()) {
        for (const std::string& member : declared[name].getMemberNames()) {
            templates[name][member] = declared[name][member];
        }
    }
    return templates;
}

}  // namespace tarvo::test
