// ExpressionParser: expression strings into one graph of functor calls and their links.
// Tested by tests/core/expressions/expression_{parser,arguments,graph}_test.cpp.

#include "tarvo/expressions/expression_parser.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string_view>

#include "ascii.h"
#include "expressions/expression_scanner.h"
#include "leading_double.h"
#include "tarvo/logging.h"
#include "tarvo/utils.h"

namespace tarvo::core {
namespace {

constexpr const char* kIdentityFunctor = "__identity__";
// Marker text that extractNestedFunctors writes in place of each nested call, e.g.
// "{__nested_3__}"; isNestedPlaceholder looks for it so makeInput keeps the marker as a reference.
constexpr std::string_view kNestedPrefix = "{__nested_";
constexpr std::string_view kNestedSuffix = "__}";

// substr clamps to the text length, so a prefix longer than the text compares unequal instead of
// throwing.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Only the ASCII space character is trimmed; tabs and newlines stay in the result.
std::string trimLeadingBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::string trimTrailingBlanks(const std::string& text) {
    const auto last = text.find_last_not_of(' ');
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string trimBlanks(const std::string& text) {
    return trimTrailingBlanks(trimLeadingBlanks(text));
}

std::string_view skipWhiteSpace(std::string_view text) {
    while (!text.empty() && ascii::isSpace(text.front())) text.remove_prefix(1);
    return text;
}

// White space, an optional sign and the digits that follow, as the standard
// integer conversion reads them; out of range is no number.
std::optional<int> readLeadingInt(std::string_view text) {
    // std::from_chars takes neither leading white space nor a '+' sign, so both are removed by
    // hand first.
    text = skipWhiteSpace(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // "+-5" is rejected here; without this check from_chars would read the "-5" left after the
        // plus.
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    int value = 0;
    // from_chars stops at the first non-digit, so "12abc" gives 12; "99999999999" reports
    // result_out_of_range and no digits reports invalid_argument, and both give no number.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc()) return std::nullopt;
    return value;
}

// Only text that begins like a number is read as one: a reference such as {info},
// {nano} or {NaN_count} would otherwise become infinity or not-a-number.
bool startsLikeNumber(std::string_view text) {
    text = skipWhiteSpace(text);
    if (text.empty()) return false;
    const char c = text.front();
    // A leading '.' counts, so ".5" is still read as a number.
    return c == '+' || c == '-' || c == '.' || ascii::isDigit(c);
}

bool isBraceWrapped(const std::string& text) {
    // Two characters are enough, so "{}" counts as wrapped with empty inner text.
    return text.size() >= 2 && text.front() == '{' && text.back() == '}';
}

// Needs isBraceWrapped to hold first, or size() - 2 wraps around; "{ 3 }" gives "3".
std::string braceInner(const std::string& text) {
    return trimBlanks(text.substr(1, text.size() - 2));
}

bool isNestedPlaceholder(const std::string& raw) {
    // The length check stops prefix and suffix from sharing characters: "{__nested__}" is 12
    // characters, below the 13 needed, yet matches both ends.
    return raw.size() >= kNestedPrefix.size() + kNestedSuffix.size() &&
           startsWith(raw, kNestedPrefix) && endsWith(raw, kNestedSuffix);
}

constexpr std::string_view kNestedNamePrefix = "__nested_";
constexpr std::string_view kNestedNameSuffix = "__";

bool isNestedName(const std::string& name) {
    // Without a length check, "__nested__" passes here with overlapping ends; nestedNameIndex then
    // finds the name too short and returns no index.
    return startsWith(name, kNestedNamePrefix) && endsWith(name, kNestedNameSuffix);
}

// The graph index a "__nested_N__" name refers to, when it holds a usable number.
std::optional<int> nestedNameIndex(const std::string& name) {
    if (name.size() < kNestedNamePrefix.size() + kNestedNameSuffix.size()) return std::nullopt;
    const std::size_t length = name.size() - kNestedNamePrefix.size() - kNestedNameSuffix.size();
    // "__nested_4__" reads the middle "4" as 4; since readLeadingInt stops at the first non-digit,
    // "__nested_4x__" also gives 4.
    return readLeadingInt(std::string_view(name).substr(kNestedNamePrefix.size(), length));
}

// Calls `onGroup` with the inner text of every balanced top-level brace group; an
// opening brace that is never closed is passed over.
template <typename OnGroup>
void forEachBraceGroup(const std::string& text, OnGroup onGroup) {
    std::size_t p = 0;
    while (p < text.size()) {
        // A '{' as the last character cannot open a group and is skipped.
        if (text[p] == '{' && p + 1 < text.size()) {
            int depth = 1;
            std::size_t i = p + 1;
            for (; i < text.size(); ++i) {
                if (text[i] == '{') ++depth;
                // Nested opening braces deepen the count, so "a{b{c}}d" yields the single group
                // "b{c}".
                if (text[i] == '}' && --depth == 0) break;
            }
            // An unclosed brace moves on by one character only, so groups inside it are still
            // found: "{a{b}" yields "b".
            if (depth == 0) {
                onGroup(text.substr(p + 1, i - p - 1));
                p = i + 1;
                continue;
            }
        }
        ++p;
    }
}

void addDottedNames(const std::string& text, std::set<std::string>& names) {
    // Each search resumes at the end of the previous match, so every dotted name in the text is
    // visited once, left to right.
    for (auto name = searchDottedName(text); name; name = searchDottedName(text, name->end)) {
        // A name directly after a quote character is treated as quoted text and skipped.
        const bool quoted = name->begin > 0 && (text[name->begin - 1] == '\'' || text[name->begin - 1] == '"');
        std::string found = text.substr(name->begin, name->end - name->begin);
        if (found.find('.') != std::string::npos && !quoted) names.insert(std::move(found));
    }
}

// The result pairs the raw text with a value and a flag; the flag is true for nested-call markers
// and for text holding brace references. The marker check runs first so a marker is never read as
// a literal.
ExpressionInput makeInput(const std::string& raw) {
    if (isNestedPlaceholder(raw)) return {raw, raw, true};
    const std::string stripped = ExpressionParser::stripQuotes(raw);
    // Literals are checked on the unquoted text, so "'{3}'" becomes the integer 3.
    if (ExpressionParser::isLiteralValue(stripped)) {
        return {raw, ExpressionParser::parseLiteralValue(stripped), false};
    }
    // Text without braces keeps its quotes; only literals and brace text without names use the
    // stripped form.
    if (raw.find('{') == std::string::npos) return {raw, raw, false};
    if (!ExpressionParser::extractVariableNames(raw).empty()) return {raw, raw, true};
    // Braces that hold no variable names give plain text with the surrounding quotes removed.
    return {raw, stripped, false};
}

// A warning expression has no functor name, inputs or outputs, so it adds nothing to the graph
// links.
TarvoExpression warningExpression(const std::string& raw, ExpressionMode mode,
                                  const std::string& warning) {
    TarvoExpression expression;
    expression.raw = raw;
    expression.mode = mode;
    expression.warnings.push_back(warning);
    return expression;
}

void setOutputs(TarvoExpression& expression, const std::string& outputText) {
    // Names and records come back in the same order, so outputs[i] and functor_outputs[i] describe
    // the same output.
    auto [names, records] = ExpressionParser::parseOutputs(outputText);
    expression.outputs = std::move(names);
    expression.functor_outputs = std::move(records);
}

// Used for a Parse expression whose call side is not a functor call but which still has outputs;
// the call side is split into inputs like functor arguments.
TarvoExpression identityExpression(const std::string& raw, const std::string& callPart,
                                   const std::string& outputPart) {
    TarvoExpression expression;
    expression.raw = raw;
    expression.functor_name = kIdentityFunctor;
    expression.inputs = ExpressionParser::parseInputs(callPart);
    setOutputs(expression, outputPart);
    expression.mode = ExpressionMode::Parse;
    return expression;
}

// Each producer output feeds at most one reader: a later link replaces an earlier.
void linkByName(const std::vector<TarvoExpression>& expressions, int reader, int input,
                const std::string& name, ExpressionParser::Connections& connections) {
    // Only earlier expressions are searched, so an output produced later is never linked and links
    // always point forward.
    for (int producer = 0; producer < reader; ++producer) {
        const TarvoExpression& candidate = expressions[producer];
        // A Format expression has one output, slot 0, reachable only by the name "_output"; every
        // earlier Format expression is linked when a reader asks for it.
        if (candidate.mode == ExpressionMode::Format) {
            if (name == "_output") connections[{producer, 0}] = {reader, input};
            continue;
        }
        const auto& outputs = candidate.outputs;
        // The first matching slot wins: outputs {"a", "b"} and name "b" give slot 1.
        const auto found = std::find(outputs.begin(), outputs.end(), name);
        if (found != outputs.end()) {
            connections[{producer, static_cast<int>(found - outputs.begin())}] = {reader, input};
        }
    }
}

// Mirrors linkByName's naming: Format expressions produce "_output", all others their listed
// outputs.
std::set<std::string> producedNames(const std::vector<TarvoExpression>& expressions) {
    std::set<std::string> produced;
    for (const auto& expression : expressions) {
        if (expression.mode == ExpressionMode::Format) {
            produced.insert("_output");
        } else {
            produced.insert(expression.outputs.begin(), expression.outputs.end());
        }
    }
    return produced;
}

std::vector<std::string> deliveredNames(const std::vector<TarvoExpression>& expressions,
                                        ExpressionMode mode) {
    // A Format graph delivers the single name "output".
    if (mode == ExpressionMode::Format) return {"output"};
    std::set<std::string> delivered;
    for (const auto& expression : expressions) {
        for (const auto& name : expression.outputs) {
            // Names starting with '_' stay internal, including the "__temp_N__" outputs of nested
            // calls; the set sorts and removes duplicates.
            if (!startsWith(name, "_")) delivered.insert(name);
        }
    }
    return {delivered.begin(), delivered.end()};
}

}  // namespace

ExpressionParser::ExpressionParser(Registry& registry, const VariableMap& functorAliases)
    : registry_(registry), functorAliases_(functorAliases) {}

TarvoExpressionGraph ExpressionParser::parseExpressions(const std::vector<std::string>& expressions) {
    getLogger("tarvo.expression_parser")
        ->debug("Processing {} expression strings", expressions.size());
    TarvoExpressionGraph graph;
    for (const auto& text : expressions) {
        // Only empty strings are skipped; a string of blanks is still parsed.
        if (text.empty()) continue;
        // The current size is passed so that nested-call markers are numbered by the index their
        // expression will take in graph.expressions.
        auto parsed = parseExpressionString(text, static_cast<int>(graph.expressions.size()));
        std::move(parsed.begin(), parsed.end(), std::back_inserter(graph.expressions));
    }
    const bool allFormat = std::all_of(
        graph.expressions.begin(), graph.expressions.end(),
        [](const TarvoExpression& expression) { return expression.mode == ExpressionMode::Format; });
    // all_of is true on an empty range, so a graph with no expressions is in Format mode.
    graph.mode = allFormat ? ExpressionMode::Format : ExpressionMode::Parse;
    std::tie(graph.connections, graph.inputs, graph.outputs) =
        buildGraphConnections(graph.expressions, graph.mode);
    return graph;
}

std::tuple<ExpressionParser::Connections, std::vector<std::string>, std::vector<std::string>>
ExpressionParser::buildGraphConnections(const std::vector<TarvoExpression>& expressions,
                                        ExpressionMode mode) {
    Connections connections;
    std::set<std::string> readNames;
    for (int reader = 0; reader < static_cast<int>(expressions.size()); ++reader) {
        const auto& inputs = expressions[reader].inputs;
        for (int input = 0; input < static_cast<int>(inputs.size()); ++input) {
            // Every reference name in each input is gathered, including nested-call marker names.
            for (const auto& name : extractVariableNames(inputs[input].raw)) {
                readNames.insert(name);
                if (isNestedName(name)) {
                    const auto producer = nestedNameIndex(name);
                    // A nested call feeds the reader through its slot 0, and only when its index
                    // comes before the reader.
                    if (producer && *producer < reader) connections[{*producer, 0}] = {reader, input};
                    continue;
                }
                linkByName(expressions, reader, input, name, connections);
            }
        }
    }
    const std::set<std::string> produced = producedNames(expressions);
    std::vector<std::string> graphInputs;
    // set_difference needs sorted ranges, which std::set provides; the result, also sorted, lists
    // names read but produced by no expression.
    std::set_difference(readNames.begin(), readNames.end(), produced.begin(), produced.end(),
                        std::back_inserter(graphInputs));
    return {std::move(connections), std::move(graphInputs), deliveredNames(expressions, mode)};
}

std::vector<TarvoExpression> ExpressionParser::parseExpressionString(const std::string& expression,
                                                                     int firstIndex) const {
    // The presence of an arrow decides the mode: with one the text is Parse, without one Format.
    const ExpressionMode mode = searchArrow(expression) ? ExpressionMode::Parse : ExpressionMode::Format;
    std::vector<TarvoExpression> expressions;
    auto main = parseMainExpression(expression, mode, expressions, firstIndex);
    // The main expression goes after its nested calls, so each nested producer has a lower index
    // than its reader, as the links require.
    if (main) expressions.push_back(std::move(*main));
    return expressions;
}

std::optional<TarvoExpression> ExpressionParser::parseMainExpression(
    const std::string& expression, ExpressionMode mode, std::vector<TarvoExpression>& nested,
    int firstIndex) const {
    std::string callPart = expression;
    std::string outputPart;
    if (mode == ExpressionMode::Parse) {
        if (const auto arrow = searchArrow(expression)) {
            // The call side loses trailing blanks and the output side leading blanks, leaving
            // blanks around the arrow out of both.
            callPart = trimTrailingBlanks(expression.substr(0, arrow->begin));
            outputPart = trimLeadingBlanks(expression.substr(arrow->end));
        }
    }

    std::string prefix;
    std::string suffix;
    std::string callText = callPart;
    if (mode == ExpressionMode::Format) {
        // In Format mode the functor call may sit inside surrounding text; the text before and
        // after the call is kept as prefix and suffix.
        const auto call = searchFunctorCall(callPart);
        if (!call) {
            return warningExpression(expression, ExpressionMode::Format,
                                     "No functor found in write expression: " + expression);
        }
        prefix = callPart.substr(0, call->begin);
        suffix = callPart.substr(call->end);
        callText = callPart.substr(call->begin, call->end - call->begin);
    }

    const auto match = matchFunctorCall(callText);
    if (!match) {
        // A Parse expression with outputs but no functor call becomes an identity expression
        // rather than a warning.
        if (mode == ExpressionMode::Parse && !outputPart.empty()) {
            return identityExpression(expression, callPart, outputPart);
        }
        return warningExpression(expression, mode, "Invalid expression format: " + expression);
    }

    TarvoExpression result;
    result.raw = expression;
    result.functor_name = std::string(match->name);
    result.mode = mode;
    // Nested calls already collected shift the numbering, so markers continue from firstIndex plus
    // that count.
    auto [arguments, calls] = extractNestedFunctors(std::string(match->arguments.value_or("")),
                                                    firstIndex + static_cast<int>(nested.size()));
    for (const auto& call : calls) {
        if (auto parsed = parseNestedFunctor(call, mode)) nested.push_back(std::move(*parsed));
    }
    result.functor_info = resolveFunctorInfo(result.functor_name);
    // An unknown functor still yields an expression; only a warning is added.
    if (!result.functor_info) result.warnings.push_back("Unknown functor: " + result.functor_name);
    result.inputs = parseInputs(arguments);
    if (mode == ExpressionMode::Parse && !outputPart.empty()) setOutputs(result, outputPart);
    // Format text around the call turns the expression into a template.
    if (mode == ExpressionMode::Format && (!prefix.empty() || !suffix.empty())) {
        return buildTemplateExpression(prefix, callText, suffix, std::move(result));
    }
    return result;
}

TarvoExpression ExpressionParser::buildTemplateExpression(const std::string& prefix,
                                                          const std::string& call,
                                                          const std::string& suffix,
                                                          TarvoExpression expression) const {
    std::set<std::string> variables = extractVariableNames(prefix);
    variables.merge(extractVariableNames(suffix));
    // "_output" stands for the functor's own result, so it is not added as an input.
    variables.erase("_output");
    // The functor sees the template's own references too, so the graph links them.
    for (const auto& variable : variables) {
        const std::string reference = "{" + variable + "}";
        expression.inputs.push_back({reference, reference, true});
    }
    // Prefix "Hi ", call "f({x})" and suffix "!" give "TEMPLATE:Hi {_output}!|FUNCTOR:f({x})".
    expression.raw = "TEMPLATE:" + prefix + "{_output}" + suffix + "|FUNCTOR:" + call;
    expression.functor_name.clear();
    expression.outputs.clear();
    expression.functor_outputs.clear();
    expression.mode = ExpressionMode::Format;
    return expression;
}

std::pair<std::string, std::vector<std::string>> ExpressionParser::extractNestedFunctors(
    const std::string& arguments, int firstIndex) const {
    std::string rewritten;
    std::vector<std::string> calls;
    std::size_t consumed = 0;
    // Each search starts after the previous call, so a call inside another call's text is kept
    // within it, not taken out separately.
    for (auto call = searchFunctorCall(arguments); call; call = searchFunctorCall(arguments, call->end)) {
        // Copies the text between the previous call and this one unchanged.
        rewritten.append(arguments, consumed, call->begin - consumed);
        rewritten += "{__nested_" + std::to_string(firstIndex + static_cast<int>(calls.size())) +
                     "__}";
        calls.push_back(arguments.substr(call->begin, call->end - call->begin));
        consumed = call->end;
    }
    // npos copies whatever follows the last call, or the whole text when no call was found.
    rewritten.append(arguments, consumed, std::string::npos);
    return {std::move(rewritten), std::move(calls)};
}

std::optional<TarvoExpression> ExpressionParser::parseNestedFunctor(const std::string& call,
                                                                    ExpressionMode mode) const {
    const auto match = matchFunctorCall(call);
    // Text that does not match a functor call is dropped, with no expression and no warning.
    if (!match) return std::nullopt;
    TarvoExpression expression;
    expression.raw = call;
    expression.mode = mode;
    const std::string name(match->name);
    expression.functor_info = resolveFunctorInfo(name);
    if (!expression.functor_info) expression.warnings.push_back("Unknown functor: " + name);
    // One level of nesting: calls inside these arguments stay plain text.
    expression.inputs = parseInputs(std::string(match->arguments.value_or("")));
    if (mode == ExpressionMode::Parse) {
        // The output is named after the input count: a call with two inputs produces "__temp_2__".
        // In Format mode a nested call has no named outputs.
        const std::string output = "__temp_" + std::to_string(expression.inputs.size()) + "__";
        expression.outputs.push_back(output);
        expression.functor_outputs.push_back({output, {}});
    }
    return expression;
}

std::optional<TarvoFunctorInfo> ExpressionParser::resolveFunctorInfo(const std::string& name) const {
    // An alias is followed one step only; the aliased name is passed straight to the registry.
    const auto alias = functorAliases_.find(name);
    return registry_.getFunctorInfo(alias != functorAliases_.end() ? alias->second : name);
}

std::vector<std::string> ExpressionParser::splitArguments(const std::string& text) {
    std::vector<std::string> pieces;
    std::string current;
    char quote = 0;
    int parentheses = 0;
    int braces = 0;
    for (const char c : text) {
        // Inside quotes every character is copied and commas do not split; only the same quote
        // character closes it.
        if (quote != 0) {
            if (c == quote) quote = 0;
            current += c;
            continue;
        }
        switch (c) {
            case '\'':
            case '"': quote = c; break;
            case '(': ++parentheses; break;
            case ')': --parentheses; break;
            case '{': ++braces; break;
            case '}': --braces; break;
            case ',':
                // Commas inside parentheses or braces stay in the piece: "a, f(b, c), {x, y}"
                // gives "a", "f(b, c)" and "{x, y}".
                if (parentheses == 0 && braces == 0) {
                    // Empty pieces between commas are kept: "a,,b" gives "a", "" and "b".
                    pieces.push_back(trimBlanks(current));
                    current.clear();
                    continue;
                }
                break;
            default: break;
        }
        current += c;
    }
    std::string last = trimBlanks(current);
    // A trailing empty piece is dropped, so "a," gives only "a".
    if (!last.empty()) pieces.push_back(std::move(last));
    return pieces;
}

std::string ExpressionParser::stripQuotes(const std::string& text) {
    // Only a matching pair is removed: "'x\"" is returned unchanged and "''" becomes empty.
    if (text.size() >= 2 && text.front() == text.back() &&
        (text.front() == '\'' || text.front() == '"')) {
        return text.substr(1, text.size() - 2);
    }
    return text;
}

bool ExpressionParser::isLiteralValue(const std::string& text) {
    if (!isBraceWrapped(text)) return false;
    const std::string inner = braceInner(text);
    const std::string lowered = toLower(inner);
    // Booleans match case-insensitively, so "{ TRUE }" is a literal.
    if (lowered == "true" || lowered == "false") return true;
    // The number check rejects "{nan}" and "{inf}" before any conversion is tried.
    return startsLikeNumber(inner) && readLeadingDouble(inner).has_value();
}

InputValue ExpressionParser::parseLiteralValue(const std::string& text) {
    // Text not wrapped in braces is returned as a string.
    if (!isBraceWrapped(text)) return text;
    const std::string inner = braceInner(text);
    const std::string lowered = toLower(inner);
    if (lowered == "true") return true;
    if (lowered == "false") return false;
    if (!startsLikeNumber(inner)) return text;
    // Without a dot an integer is tried first: "{42}" gives int 42, while "{99999999999}"
    // overflows int and falls through to a double.
    if (inner.find('.') == std::string::npos) {
        if (const auto integer = readLeadingInt(inner)) return *integer;
    }
    // Text with a dot, such as "{2.5}", is read as a double.
    if (const auto number = readLeadingDouble(inner)) return number->value;
    return text;
}

std::vector<ExpressionInput> ExpressionParser::parseInputs(const std::string& arguments) {
    std::vector<ExpressionInput> inputs;
    for (const auto& piece : splitArguments(arguments)) {
        const std::string raw = trimBlanks(piece);
        // Pieces left empty after trimming are skipped, so "a,,b" gives two inputs.
        if (!raw.empty()) inputs.push_back(makeInput(raw));
    }
    return inputs;
}

std::pair<std::vector<std::string>, std::vector<FunctorOutput>> ExpressionParser::parseOutputs(
    const std::string& outputs) {
    std::vector<std::string> names;
    std::vector<FunctorOutput> records;
    for (const auto& piece : splitArguments(outputs)) {
        const std::string trimmed = trimBlanks(piece);
        if (trimmed.empty()) continue;
        // Each output is "name:option:option"; "total:int: sum" gives name "total" and options
        // "int" and "sum".
        const std::vector<std::string> fields = splitString(trimmed, ':');
        FunctorOutput record;
        if (!fields.empty()) record.name = trimBlanks(fields.front());
        for (std::size_t i = 1; i < fields.size(); ++i) {
            std::string option = trimBlanks(fields[i]);
            // Empty options are dropped, so "x::y" gives the single option "y".
            if (!option.empty()) record.options.push_back(std::move(option));
        }
        names.push_back(record.name);
        records.push_back(std::move(record));
    }
    return {std::move(names), std::move(records)};
}

std::set<std::string> ExpressionParser::extractVariableNames(const std::string& text) {
    std::set<std::string> names;
    forEachBraceGroup(text, [&names](const std::string& inner) {
        if (isSimpleVariable(inner)) {
            // The name ends at the first '(' or '[', so an accepted "items[0]" yields "items".
            std::string name = inner.substr(0, inner.find_first_of("(["));
            if (!name.empty()) names.insert(std::move(name));
        } else {
            names.merge(extractVariablesWithNestedBraces(inner));
        }
    });
    return names;
}

bool ExpressionParser::isSimpleVariable(const std::string& text) {
    return isSimpleVariableName(trimBlanks(text));
}

std::set<std::string> ExpressionParser::extractVariablesWithNestedBraces(const std::string& text) {
    std::set<std::string> names;
    forEachBraceGroup(text, [&names](const std::string& inner) {
        if (isSimpleVariable(inner)) {
            // Unlike extractVariableNames, the inner text is inserted whole, without cutting at
            // '(' or '['.
            names.insert(inner);
        } else {
            names.merge(extractVariablesWithNestedBraces(inner));
        }
    });
    // Dotted names are searched only when no brace group gave a name.
    if (names.empty() && !text.empty()) addDottedNames(text, names);
    return names;
}

}  // namespace tarvo::core
