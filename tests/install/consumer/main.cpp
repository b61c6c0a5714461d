// Resolves one location of the example film layout through the installed
// library, and builds a segment record by aggregate initialisation, designated
// in C++20; TARVO_SCHEMA_PATH names the example schemas.
#include <any>
#include <iostream>
#include <memory>
#include <string>

#include <tarvo/tarvo.h>

namespace {

// A shot segment below a sequence, written as callers of the records write them.
std::shared_ptr<tarvo::TarvoSegment> sequenceWithShot() {
#if __cplusplus >= 202002L
    auto shot = std::make_shared<tarvo::TarvoSegment>(tarvo::TarvoSegment{.name = "shot", .pattern = "sh(\\d+)"});
    return std::make_shared<tarvo::TarvoSegment>(
        tarvo::TarvoSegment{.name = "seq", .pattern = "sq\\d+", .branches = {{"", {shot}}}});
#else
    auto shot = std::make_shared<tarvo::TarvoSegment>(tarvo::TarvoSegment{"shot", "sh(\\d+)"});
    tarvo::TarvoSegment sequence{"seq", "sq\\d+"};
    sequence.branches[""].push_back(shot);
    return std::make_shared<tarvo::TarvoSegment>(std::move(sequence));
#endif
}

}  // namespace

int main() {
    tarvo::resolvers::GenericResolver resolver;
    const tarvo::TarvoContextResolve result = resolver.contextFromPath(
        "/studio/projects/aurora/seq/sq010/sh0100/comp/v003/aurora_sh0100_comp_v003.1001.exr",
        std::nullopt, std::nullopt);
    if (result.status != tarvo::ResolverStatus::SUCCESS) {
        std::cerr << "not resolved: status " << static_cast<unsigned>(result.status) << "\n";
        return 1;
    }
    const auto project = std::any_cast<std::string>(result.context.at("project"));
    const auto shot = std::any_cast<int>(result.context.at("shot"));
    const auto sequence = sequenceWithShot();
    std::cout << result.schema_uid.value_or("-") << ": project " << project << ", shot " << shot
              << ", segment " << sequence->branches.at("").at(0)->name << "\n";
    return 0;
}
