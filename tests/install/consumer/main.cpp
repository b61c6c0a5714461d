// Resolves one location of the example film layout through the installed
// library; TARVO_SCHEMA_PATH names the example schemas.
#include <any>
#include <iostream>
#include <string>

#include <tarvo/tarvo.h>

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
    std::cout << result.schema_uid.value_or("-") << ": project " << project << ", shot " << shot
              << "\n";
    return 0;
}
