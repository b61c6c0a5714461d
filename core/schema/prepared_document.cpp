// PreparedDocument: what storing a schema document works out from the document alone.
// Tested by tests/core/schema/file_schema_loader_test.cpp.

#include "schema/prepared_document.h"

#include "schema/schema_document.h"

namespace tarvo::core {
namespace {

// Folds one more value into a 64-bit FNV-1a fingerprint.
class Fingerprint {
public:
    // FNV-1a: each byte is XORed into the hash, which is then multiplied by the 64-bit FNV prime.
    void add(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            hash_ = (hash_ ^ bytes[i]) * 1099511628211ULL;
        }
    }
    // The length goes in first, so "ab" then "c" differs from "a" then "bc".
    void addText(const std::string& text) {
        addNumber(text.size());
        add(text.data(), text.size());
    }
    // Hashes the value's object bytes, so the result depends on the type's width and byte order.
    template <typename T>
    void addNumber(T value) {
        add(&value, sizeof value);
    }
    void addJson(const Json::Value& value) {
        // The type tag goes in first, so equal numbers stored as int and uint, or an empty string
        // and null, hash differently.
        addNumber(static_cast<int>(value.type()));
        switch (value.type()) {
            case Json::nullValue: break;
            case Json::intValue: addNumber(value.asLargestInt()); break;
            case Json::uintValue: addNumber(value.asLargestUInt()); break;
            case Json::realValue: addNumber(value.asDouble()); break;
            case Json::stringValue: addText(value.asString()); break;
            case Json::booleanValue: addNumber(value.asBool()); break;
            case Json::arrayValue:
            case Json::objectValue:
                // Size first, then each member in iteration order, with object member names hashed
                // before their values.
                addNumber(value.size());
                for (auto member = value.begin(); member != value.end(); ++member) {
                    if (value.isObject()) addText(member.name());
                    addJson(*member);
                }
                break;
        }
    }
    std::uint64_t value() const { return hash_; }

private:
    // The 64-bit FNV offset basis.
    std::uint64_t hash_ = 14695981039346656037ULL;
};

// The path is hashed first, so the same document at two paths gets two fingerprints.
std::uint64_t documentFingerprint(const std::string& path, const Json::Value& doc) {
    Fingerprint fingerprint;
    fingerprint.addText(path);
    fingerprint.addJson(doc);
    return fingerprint.value();
}

}  // namespace

std::optional<std::string> parentOf(const Json::Value& doc) {
    // "extends" wins when it is a string; if it is missing or not a string, "inherits" is tried.
    for (const char* key : {"extends", "inherits"}) {
        if (doc.isMember(key) && doc[key].isString()) return doc[key].asString();
    }
    return std::nullopt;
}

PreparedDocument PreparedDocument::of(const Json::Value& doc, const std::string& path) {
    return PreparedDocument{parseSchemaInfo(doc, path), documentFingerprint(path, doc), parentOf(doc)};
}

}  // namespace tarvo::core
