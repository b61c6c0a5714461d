// DescriptionIndex: the stored descriptions by uid and in the order candidates are tried.
// Tested by tests/core/schema/description_index_test.cpp.

#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "tarvo/schema.h"

namespace tarvo::core {

// Whether a precedes b among candidates: the longer root first, then the longer uid.
bool schemaInfoPrecedes(const TarvoSchemaInfo& a, const TarvoSchemaInfo& b);

// Answers a uid filter without wildcards by one look-up instead of comparing it
// with every uid, and keeps every description in precedence order so that no
// call sorts them again. Both are rebuilt when `generation` changes, which it
// does whenever the descriptions do.
class DescriptionIndex {
public:
    using Infos = std::map<std::string, TarvoSchemaInfo>;
    using List = std::vector<const TarvoSchemaInfo*>;

    // Every description in precedence order; equal ones keep uid order.
    const List& inPrecedence(const Infos& infos, std::uint64_t generation);
    // The descriptions whose uid equals `uid` with ASCII letters compared
    // regardless of case, in precedence order.
    const List& withUid(const Infos& infos, std::uint64_t generation, const std::string& uid);

private:
    void refresh(const Infos& infos, std::uint64_t generation);

    bool built_ = false;
    std::uint64_t generation_ = 0;
    List ordered_;
    std::unordered_map<std::string, List> byFoldedUid_;
    const List none_{};
    // Scratch space of withUid(), as long as the longest uid looked up.
    std::string folded_;
};

}  // namespace tarvo::core
