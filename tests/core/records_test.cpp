// Tests the public records: defaults, field order, flags and the expression patterns.

#include <gtest/gtest.h>

#include <regex>

#include "tarvo/tarvo.h"

namespace tarvo {
namespace {

// Each check builds a fresh value-initialised record, so a default member initialiser changed in a
// header shows up here.
TEST(RecordsTest, DefaultsThatDifferFromZero) {
    EXPECT_EQ(Target{}.type, "string");
    EXPECT_FALSE(Target{}.group.has_value());
    EXPECT_FALSE(Target{}.is_array);
    EXPECT_EQ(ExternalResource{}.language, Language::Other);
    EXPECT_EQ(TarvoFunctorInfo{}.language, Language::Other);

    const TarvoParseOptions options;
    EXPECT_TRUE(options.allow_partial);
    EXPECT_FALSE(options.include_deprecated);
    EXPECT_EQ(options.max_backtrack_iterations, 10);
    EXPECT_EQ(options.verbosity, 0);

    EXPECT_EQ(TarvoSegment{}.flags, SegmentFlags::NONE);
    EXPECT_EQ(TarvoExpression{}.mode, ExpressionMode::Parse);
    // A default InputValue holds its first alternative, and the next line reads that one as an
    // empty std::string.
    EXPECT_EQ(InputValue{}.index(), 0u);
    EXPECT_EQ(std::get<std::string>(InputValue{}), "");
}

TEST(RecordsTest, RecordsAreAggregatesInFieldOrder) {
    // The braces fill fields in declaration order: group takes 1, the next field nullopt, type
    // "int" and is_array true.
    const Target target{1, std::nullopt, "int", true};
    EXPECT_EQ(std::get<int>(*target.group), 1);
    EXPECT_EQ(target.type, "int");
    EXPECT_TRUE(target.is_array);

    // The inner braces fill the base that supplies uid, name, module, language and package; the
    // second brace fills aliases.
    const TarvoFunctorInfo info{{"uid", "name", "module", Language::Python, "pkg"}, {"alias"}};
    EXPECT_EQ(info.uid, "uid");
    EXPECT_EQ(info.package, "pkg");
    EXPECT_EQ(info.aliases, std::vector<std::string>{"alias"});
}

TEST(RecordsTest, SegmentCopySharesChildrenAndParent) {
    auto parent = std::make_shared<TarvoSegment>();
    auto child = std::make_shared<TarvoSegment>();
    TarvoSegment segment;
    segment.parent = parent;
    segment.branches[""].push_back(child);

    // The copy is shallow: branches holds shared pointers and parent a weak one, so the copy
    // points at the same child and parent objects.
    const TarvoSegment copy = segment;
    EXPECT_EQ(copy.branches.at("")[0], child);
    EXPECT_EQ(copy.parent.lock(), parent);
}

TEST(RecordsTest, FlagsCombineBitwise) {
    const SegmentFlags flags = SegmentFlags::DEPRECATED | SegmentFlags::HAS_PARTITIONS;
    // 33 is 32 | 1, so the two flags sit on distinct bits and the combined value keeps both.
    EXPECT_EQ(static_cast<std::uint32_t>(flags), 33u);
    EXPECT_TRUE(hasFlag(flags, SegmentFlags::HAS_PARTITIONS));
    EXPECT_FALSE(hasFlag(flags, SegmentFlags::READONLY));
    EXPECT_EQ(flags & ~SegmentFlags::DEPRECATED, SegmentFlags::HAS_PARTITIONS);

    ResolverStatus status = ResolverStatus::SUCCESS;
    status |= ResolverStatus::AMBIGUOUS;
    EXPECT_EQ(static_cast<std::uint32_t>(status), 9u);
}

TEST(RecordsTest, PlaceholderValueHoldsItsText) {
    const PlaceholderValue empty;
    EXPECT_EQ(empty.value(), "");
    const PlaceholderValue value(std::string("{shot}"));
    EXPECT_EQ(value.value(), "{shot}");
    EXPECT_EQ(value.toString(), "{shot}");
    // std::any stores a copy and any_cast by value returns another, so the text must survive both
    // copies.
    const std::any held = value;
    EXPECT_EQ(std::any_cast<PlaceholderValue>(held).value(), "{shot}");
}

TEST(ExpressionPatternsTest, FunctorCallMatchesTheCallAlone) {
    std::smatch match;
    // regex_search finds the call inside the longer text: match 0 stops before the arrow, group 1
    // is the name without "$", group 2 the argument without parentheses.
    const std::string parse = "$split_camel({name}) -> parts";
    ASSERT_TRUE(std::regex_search(parse, match, ExpressionPatterns::FUNCTOR_CALL));
    EXPECT_EQ(match.str(0), "$split_camel({name})");
    EXPECT_EQ(match.str(1), "split_camel");
    EXPECT_EQ(match.str(2), "{name}");

    const std::string bare = "$lower";
    ASSERT_TRUE(std::regex_search(bare, match, ExpressionPatterns::FUNCTOR_CALL));
    EXPECT_EQ(match.str(1), "lower");
    // Without parentheses the argument group takes no part, so it reports unmatched rather than an
    // empty match.
    EXPECT_FALSE(match[2].matched);
}

TEST(ExpressionPatternsTest, ArrowTakesSurroundingWhiteSpace) {
    std::smatch match;
    const std::string text = "$f(a)  ->\tout";
    ASSERT_TRUE(std::regex_search(text, match, ExpressionPatterns::ARROW_OPERATOR));
    // The whole match takes both runs of white space, two spaces before the arrow and a tab after
    // it.
    EXPECT_EQ(match.str(0), "  ->\t");
}

}  // namespace
}  // namespace tarvo
