// The C++ example: sample locations parsed into context, then contexts formatted as locations.
// Run as the test examples.resolve_locations; TARVO_SCHEMA_PATH names the example schemas.

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tarvo/tarvo.h"

namespace {

// Forward declaration, because describe(Context) and describe(any) call each other to print nested
// contexts and lists.
std::string describe(const std::any& value);

// Builds "{key: value, ...}" in the context's own iteration order; a separator goes in only once
// text is longer than the opening "{", so the first entry has none.
std::string describe(const tarvo::Context& context) {
    std::string text = "{";
    for (const auto& [key, value] : context) {
        if (text.size() > 1) text += ", ";
        text += key + ": " + describe(value);
    }
    return text + "}";
}

// Tries each type in turn with the pointer form of any_cast, which yields null on a mismatch
// instead of throwing; so an integer stored as long rather than int falls through to "?". Example:
// std::string("comp") prints as 'comp'.
std::string describe(const std::any& value) {
    if (const auto* text = std::any_cast<std::string>(&value)) return "'" + *text + "'";
    if (const auto* number = std::any_cast<int>(&value)) return std::to_string(*number);
    if (const auto* flag = std::any_cast<bool>(&value)) return *flag ? "true" : "false";
    // Doubles go through a stream so they take its default formatting, e.g. 2.5 prints as 2.5.
    if (const auto* real = std::any_cast<double>(&value)) {
        std::ostringstream out;
        out << *real;
        return out.str();
    }
    if (const auto* nested = std::any_cast<tarvo::Context>(&value)) return describe(*nested);
    if (const auto* list = std::any_cast<std::vector<std::any>>(&value)) {
        std::string text = "[";
        // Uses the same separator rule as the context form: no ", " before the first item.
        for (const auto& item : *list) text += (text.size() > 1 ? ", " : "") + describe(item);
        return text + "]";
    }
    // Placeholder values print in angle brackets, so they stand apart from quoted strings.
    if (const auto* placeholder = std::any_cast<tarvo::PlaceholderValue>(&value)) {
        return "<" + placeholder->value() + ">";
    }
    // Reached for an empty any and for every type not tested above.
    return "?";
}

// Status values combine as flags. The SUCCESS|AMBIGUOUS pair is tested before the switch because
// it equals no single case label; any other combination prints as its number.
std::string statusText(tarvo::ResolverStatus status) {
    using tarvo::ResolverStatus;
    if (status == (ResolverStatus::SUCCESS | ResolverStatus::AMBIGUOUS)) return "SUCCESS|AMBIGUOUS";
    switch (status) {
        case ResolverStatus::SUCCESS: return "SUCCESS";
        case ResolverStatus::PARTIAL: return "PARTIAL";
        case ResolverStatus::ERROR: return "ERROR";
        default: return std::to_string(static_cast<unsigned>(status));
    }
}

void printLocation(tarvo::resolvers::GenericResolver& resolver, const std::string& location) {
    // Each optional field of the result prints "-" when it is empty, so the report always has the
    // same lines.
    const tarvo::TarvoContextResolve result = resolver.contextFromPath(location, std::nullopt, std::nullopt);
    std::cout << location << "\n"
              << "  status:   " << statusText(result.status) << "\n"
              << "  schema:   " << result.schema_uid.value_or("-") << "\n"
              << "  endpoint: " << result.schema_endpoint.value_or("-") << "\n"
              << "  matched:  " << result.resolved_path.value_or("-") << "\n";
    // The rest line is printed only when unresolved_path is set, so a location matched to its end
    // shows none.
    if (result.unresolved_path) std::cout << "  rest:     " << *result.unresolved_path << "\n";
    std::cout << "  context:  " << describe(result.context) << "\n\n";
}

void printFormatted(tarvo::resolvers::GenericResolver& resolver, const tarvo::Context& context,
                    const std::optional<std::vector<std::string>>& endpointFilter) {
    const tarvo::TarvoPathResolve result =
        resolver.pathFromContext(context, endpointFilter, std::nullopt);
    std::cout << describe(context);
    // Only the first endpoint name is printed; every call in main passes a filter with exactly one
    // name.
    if (endpointFilter) std::cout << " at endpoint " << endpointFilter->front();
    std::cout << "\n"
              << "  status:   " << statusText(result.status) << "\n"
              << "  schema:   " << result.schema_uid.value_or("-") << "\n"
              << "  endpoint: " << result.schema_endpoint.value_or("-") << "\n"
              << "  location: " << result.resolved_path.value_or("-") << "\n";
    // Each entry of matches is listed under the chosen location, with "-" where it has no path.
    for (const auto& match : result.matches) {
        std::cout << "  match:    " << match.resolved_path.value_or("-") << "\n";
    }
    std::cout << "\n";
}

}  // namespace

int main() {
    tarvo::resolvers::GenericResolver resolver;

    std::cout << "== Locations to context\n\n";
    // The inputs cover several forms: frame and movie files, a bare shot directory, a path that
    // continues past a file, a URL with a query string, a dated photo path and one outside these
    // layouts.
    const std::vector<std::string> locations = {
        "/studio/projects/aurora/seq/sq010/sh0100/comp/v003/aurora_sh0100_comp_v003.1001.exr",
        "/studio/projects/aurora/seq/sq010/sh0100/anim/v012/aurora_sh0100_anim_v012.mov",
        "/studio/projects/aurora/seq/sq010/sh0100",
        "/studio/projects/aurora/seq/sq010/sh0100/comp/v003/aurora_sh0100_comp_v003.1001.exr/notes.txt",
        "s3://studio-assets/assets/character/heroBot?v=7&lod=high",
        "/archive/photos/2024/2024-07-14_harbour-festival/IMG_0042.jpg",
        "/somewhere/else.txt",
    };
    for (const std::string& location : locations) printLocation(resolver, location);

    std::cout << "== Context to locations\n\n";
    using EndpointFilter = std::optional<std::vector<std::string>>;
    // Sequence, shot, version and frame are plain ints here; any padding in the location comes
    // from formatting, not from these values.
    const tarvo::Context frame = {{"project", std::string("aurora")}, {"sequence", 10},
                                  {"shot", 100}, {"task", std::string("comp")},
                                  {"version", 3}, {"frame", 1001}};
    printFormatted(resolver, frame, EndpointFilter({"comp_frame"}));
    printFormatted(resolver, frame, EndpointFilter({"shot"}));
    const tarvo::Context asset = {{"bucket", std::string("studio-assets")},
                                  {"kind", std::string("prop")}, {"asset", std::string("lamp")},
                                  {"version", 2}, {"lod", std::string("low")}};
    printFormatted(resolver, asset, EndpointFilter({"asset_version"}));
    const tarvo::Context picture = {{"year", 2024}, {"month", 7}, {"day", 14},
                                    {"event", std::string("harbour-festival")},
                                    {"camera", std::string("IMG")}, {"number", 42}};
    printFormatted(resolver, picture, EndpointFilter({"raw"}));
    // Without a shot the film layout cannot be formatted past the sequence.
    printFormatted(resolver, {{"project", std::string("aurora")}, {"sequence", 10}},
                   EndpointFilter({"shot"}));
    // Returns 0 whatever statuses the resolver reported; only the printed output shows them.
    return 0;
}
