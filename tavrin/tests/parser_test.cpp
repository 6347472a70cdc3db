/*
 * Tests parse_formula by comparing either the printed tree or the printed error against an
 * expected string, so one parameterised suite covers accepted and refused inputs alike. Further
 * tests look inside the tree: interval bounds rounded to whole nanoseconds, a threshold's exact
 * bits and the interning of names. The nesting tests check that recursion stops at 1000 levels of
 * any kind, while chains of left-associative binary operators have no limit.
 */
#include "parser.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <variant>

#include "test_support.hpp"

namespace tavrin {
namespace {

using F = FormulaDefinition;

// The tree's text form, or the error's.
std::string outcome(std::string_view text) {
  // On success the result holds a tree pointer, printed with to_string; otherwise its error prints
  // as "Parse error at position N: ...". Both outcomes are strings, so a single EXPECT_EQ can
  // check either one.
  const auto parsed = parse_formula(text);
  return parsed ? (*parsed)->to_string() : parsed.error().to_string();
}

// Builds the long inputs for the overflow, underflow and nesting cases; a count of zero or less
// gives an empty string.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

struct Case {
  std::string text;
  std::string expected;
};

// Googletest finds this printer by argument-dependent lookup and uses it to show a failing case's
// input. The backquotes make leading and trailing white space visible.
void PrintTo(const Case& c, std::ostream* os) { *os << '`' << c.text << '`'; }

class Parse : public testing::TestWithParam<Case> {};

TEST_P(Parse, GivesTreeOrError) { EXPECT_EQ(outcome(GetParam().text), GetParam().expected); }

// Error positions are byte offsets: in "ü > 1 )" the ü takes two UTF-8 bytes, so the ')' is at 7,
// not 6. Derived comparisons print as negations of the strict ones, and == prints as two of them.
// A bare name on the right becomes a variable ($v), and an exponent such as 1e3 is not part of a
// number.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, Parse,
    testing::Values(
        Case{"", R"(Parse error at position 0: Unexpected token: "end of input")"},
        Case{"   ", R"(Parse error at position 3: Unexpected token: "end of input")"},
        Case{"x", R"(Parse error at position 0: Unexpected token: "x")"},
        Case{"5 > x", R"(Parse error at position 0: Unexpected token: "5")"},
        Case{"x >", "Parse error at position 3: Expected identifier"},
        Case{"x > $", "Parse error at position 5: Expected identifier"},
        Case{"x > 1 y", "Parse error at position 6: Unexpected trailing characters: 'y'"},
        Case{"ü > 1 )", "Parse error at position 7: Unexpected trailing characters: ')'"},
        Case{"(x > 1", "Parse error at position 6: Expected ')', found None"},
        Case{"F[0,1] x > 0", "Parse error at position 7: Expected '(', found Some('x')"},
        Case{"F[1,0](x > 0)", "Parse error at position 6: Invalid interval: start (1) > end (0)"},
        Case{"F[-1,2](x > 0)",
             "Parse error at position 7: Time interval bounds must be non-negative"},
        Case{"F[a,1](x > 0)", "Parse error at position 2: Expected number"},
        Case{"x > - 1", "Parse error at position 4: Expected identifier"},
        Case{"x > 1 U [0,1] y > 2",
             "Parse error at position 6: Unexpected trailing characters: 'U [0,1] y > 2'"},
        Case{"x > 1e3", "Parse error at position 5: Unexpected trailing characters: 'e3'"},
        Case{"x >= 1", "¬(x < 1)"}, Case{"x <= 1", "¬(x > 1)"},
        Case{"x == 2", "(¬(x < 2)) ∧ (¬(x > 2))"}, Case{"x == $v", "(¬(x < $v)) ∧ (¬(x > $v))"},
        Case{"x >= v", "¬(x < $v)"}, Case{"x > y", "x > $y"}, Case{"x > $ y", "x > $y"},
        Case{"x < $y", "x < $y"}, Case{"a > 1 || b > 1 && c > 1", "(a > 1) v ((b > 1) ∧ (c > 1))"},
        Case{"a > 1 && b > 1 U[0, 1] c > 1", "(a > 1) ∧ ((b > 1) U[0, 1] (c > 1))"},
        Case{"a > 1 -> b > 1 -> c > 1", "(a > 1) → ((b > 1) → (c > 1))"},
        Case{"!x > 1", "¬(x > 1)"}, Case{"not x > 1", "¬(x > 1)"},
        Case{"not (x > 1 && y > 1)", "¬((x > 1) ∧ (y > 1))"},
        Case{"F [0, 1] (x > 0)", "F[0, 1](x > 0)"},
        Case{"eventually[0.5, 2](x > 0)", "F[0.5, 2](x > 0)"},
        Case{"F[2, 2](x > 0)", "F[2, 2](x > 0)"}, Case{"x > .5", "x > 0.5"},
        Case{"x > 5.", "x > 5"}, Case{"x > -0", "x > -0"}, Case{"x > 007", "x > 7"}));

// The implication arrow binds loosest and groups to the right; ||, && and U group to the left,
// with U binding tighter than &&. A leading ! or not takes only the comparison right after it, so
// "!a > 1 && b > 1" negates just a > 1.
INSTANTIATE_TEST_SUITE_P(
    PrecedenceAndAssociativity, Parse,
    testing::Values(
        Case{"a > 1 || b > 1 || c > 1", "((a > 1) v (b > 1)) v (c > 1)"},
        Case{"a > 1 && b > 1 && c > 1", "((a > 1) ∧ (b > 1)) ∧ (c > 1)"},
        Case{"a > 1 U[0,1] b > 1 U[1,2] c > 1", "((a > 1) U[0, 1] (b > 1)) U[1, 2] (c > 1)"},
        Case{"a > 1 && b > 1 -> c > 1 || d > 1", "((a > 1) ∧ (b > 1)) → ((c > 1) v (d > 1))"},
        Case{"(a > 1 -> b > 1) -> c > 1", "((a > 1) → (b > 1)) → (c > 1)"},
        Case{"!a > 1 U[0,1] b > 1", "(¬(a > 1)) U[0, 1] (b > 1)"},
        Case{"!a > 1 && b > 1", "(¬(a > 1)) ∧ (b > 1)"},
        Case{"not (a > 1) && b > 1", "(¬(a > 1)) ∧ (b > 1)"},
        Case{"not a > 1 && b > 1", "(¬(a > 1)) ∧ (b > 1)"}, Case{"!!a > 1", "¬(¬(a > 1))"},
        Case{"not !not a > 1", "¬(¬(¬(a > 1)))"},
        Case{"F[0,1](a > 1) U[0,1] G[1,2](b > 1)", "(F[0, 1](a > 1)) U[0, 1] (G[1, 2](b > 1))"},
        Case{"a > 1 U[0,1] !b > 1 && c > 1", "((a > 1) U[0, 1] (¬(b > 1))) ∧ (c > 1)"},
        Case{"((a > 1))", "a > 1"}, Case{"true && false || true", "((True) ∧ (False)) v (True)"},
        Case{"a > 1 and b > 1 or c > 1 implies d > 1", "(((a > 1) ∧ (b > 1)) v (c > 1)) → (d > 1)"},
        Case{"a > 1 until[0, 1] b > 1", "(a > 1) U[0, 1] (b > 1)"},
        Case{"globally[0,1](a > 1)", "G[0, 1](a > 1)"},
        Case{"G[0,1](a > 1 -> b > 1)", "G[0, 1]((a > 1) → (b > 1))"}));

// A keyword counts only when no name character follows it: "1or" splits into 1 and or, but
// "orange", "or_y", "oré" and "or²" stay whole names and cause trailing-text errors. Keywords are
// accepted as signal and variable names where a name is expected, and keyword case matters
// ("True", "AND"). The word "until" needs its '[' directly after it, unlike F, whose "F [0, 1]"
// form is accepted.
INSTANTIATE_TEST_SUITE_P(
    KeywordsAndNames, Parse,
    testing::Values(
        Case{"x > 1or y > 2", "(x > 1) v (y > 2)"}, Case{"x>1||y>2", "(x > 1) v (y > 2)"},
        Case{"x>1&&y>2", "(x > 1) ∧ (y > 2)"}, Case{"x>1->y>2", "(x > 1) → (y > 2)"},
        Case{"x > 1U[0, 1]y > 2", "(x > 1) U[0, 1] (y > 2)"},
        Case{"x > 1until[0, 1]y > 2", "(x > 1) U[0, 1] (y > 2)"},
        Case{"x > 1 orange > 2",
             "Parse error at position 6: Unexpected trailing characters: 'orange > 2'"},
        Case{"x > 1 andy > 2",
             "Parse error at position 6: Unexpected trailing characters: 'andy > 2'"},
        Case{"x > 1 and2 > 2",
             "Parse error at position 6: Unexpected trailing characters: 'and2 > 2'"},
        Case{"x > 1 or_y > 2",
             "Parse error at position 6: Unexpected trailing characters: 'or_y > 2'"},
        Case{"x > 1 oré > 2",
             "Parse error at position 6: Unexpected trailing characters: 'oré > 2'"},
        Case{"x > 1 or² > 2",
             "Parse error at position 6: Unexpected trailing characters: 'or² > 2'"},
        Case{"x > 1 impliesy > 2",
             "Parse error at position 6: Unexpected trailing characters: 'impliesy > 2'"},
        Case{"x > 1 until [0,1] y > 2",
             "Parse error at position 6: Unexpected trailing characters: 'until [0,1] y > 2'"},
        Case{"x > 1 U(0,1) y > 2",
             "Parse error at position 6: Unexpected trailing characters: 'U(0,1) y > 2'"},
        Case{"F > 1", "Parse error at position 2: Expected '[', found Some('>')"},
        Case{"G > 1", "Parse error at position 2: Expected '[', found Some('>')"},
        Case{"eventually > 1", "Parse error at position 11: Expected '[', found Some('>')"},
        Case{"globally(x > 1)", "Parse error at position 8: Expected '[', found Some('(')"},
        Case{"true > 1", "Parse error at position 5: Unexpected trailing characters: '> 1'"},
        Case{"false > 1", "Parse error at position 6: Unexpected trailing characters: '> 1'"},
        Case{"not > 1", R"(Parse error at position 4: Unexpected token: ">")"},
        Case{"not", R"(Parse error at position 3: Unexpected token: "end of input")"},
        Case{"True > 1", "True > 1"}, Case{"AND > 1", "AND > 1"}, Case{"f > 1", "f > 1"},
        Case{"U > 1 U[0,1] U > 2", "(U > 1) U[0, 1] (U > 2)"},
        Case{"and > 1 and or > 1", "(and > 1) ∧ (or > 1)"},
        Case{"implies > 1 implies until > 1", "(implies > 1) → (until > 1)"},
        Case{"Not > 1", "Not > 1"}, Case{"x > true", "x > $true"}, Case{"x > F", "x > $F"},
        Case{"x >= not", "¬(x < $not)"}, Case{"_x1 > 0", "_x1 > 0"},
        Case{"température > 20", "température > 20"}, Case{"速度 < 3", "速度 < 3"},
        Case{"x² > 1", "x² > 1"}, Case{"x_Ⅻ > 1", "x_Ⅻ > 1"},
        Case{"²x > 1", R"(Parse error at position 0: Unexpected token: "²")"},
        Case{"1x > 1", R"(Parse error at position 0: Unexpected token: "1")"},
        Case{"x != 1", R"(Parse error at position 0: Unexpected token: "x")"},
        Case{"x = 1", R"(Parse error at position 0: Unexpected token: "x")"},
        Case{"\"x\" > 1", R"(Parse error at position 0: Unexpected token: "\"")"},
        Case{"x > 1 \"q\"", "Parse error at position 6: Unexpected trailing characters: '\"q\"'"},
        Case{"F'", "Parse error at position 1: Expected '[', found Some('\\'')"},
        Case{"x > $1", "Parse error at position 5: Expected identifier"},
        Case{"x > $$y", "Parse error at position 5: Expected identifier"}));

// Unicode spaces are skipped as white space; each is counted in bytes, so the three-byte
// ideographic space puts x at position 3. The zero-width space is not skipped, which gives the
// error at 3 in the last case.
INSTANTIATE_TEST_SUITE_P(
    WhiteSpace, Parse,
    testing::Values(
        Case{"\t x\n>\r\v\f1 ", "x > 1"},
        Case{"x\u3000>\u00a01\u2028&&\u0085y\u2029<\u20032", "(x > 1) ∧ (y < 2)"},
        Case{"\u3000x", R"(Parse error at position 3: Unexpected token: "x")"},
        Case{"x > 1\u3000y", "Parse error at position 8: Unexpected trailing characters: 'y'"},
        Case{"F[0,1]\u3000x > 0", "Parse error at position 9: Expected '(', found Some('x')"},
        Case{"x >\u200b1", "Parse error at position 3: Expected identifier"}));

// Literals round to the nearest double. 9007199254740993 is 2^53 + 1, exactly halfway between two
// doubles, and ties go to the even ...992; any fraction above it tips it to ...994. Four hundred
// nines overflow to inf. With 323 zeros, 3e-324 rounds to the smallest subnormal, which prints as
// 5e-324, while 2e-324 lies below half of that value and rounds to 0. Interval bounds print as the
// shortest decimal that reads back to the same value.
INSTANTIATE_TEST_SUITE_P(
    NumbersAndIntervals, Parse,
    testing::Values(
        Case{"x > -.5", "x > -0.5"},
        Case{"x > - 0", "Parse error at position 4: Expected identifier"},
        Case{"x > .", "Parse error at position 4: Expected identifier"},
        Case{"x > 1.2.3", "Parse error at position 7: Unexpected trailing characters: '.3'"},
        Case{"x > +1", "Parse error at position 4: Expected identifier"},
        Case{"x > 0.1000000000000000055511151231257827021181583404541015625", "x > 0.1"},
        Case{"x > 9007199254740993", "x > 9007199254740992"},
        Case{"x > 9007199254740993.000000000000000000001", "x > 9007199254740994"},
        Case{"x > " + repeat("9", 400), "x > inf"},
        Case{"x > -" + repeat("0", 50) + repeat("9", 400), "x > -inf"},
        Case{"x > 0." + repeat("0", 400) + "1", "x > 0"},
        Case{"x > -0." + repeat("0", 400) + "1", "x > -0"},
        Case{"x > 0." + repeat("0", 323) + "3", "x > 0." + repeat("0", 323) + "5"},
        Case{"x > 0." + repeat("0", 323) + "2", "x > 0"},
        Case{"F[-0, 0.25](x > 0)", "F[0, 0.25](x > 0)"},
        Case{"F[ 0 , 1 ](x > 0)", "F[0, 1](x > 0)"},
        Case{"F[0, 18446744073709549568](x > 0)", "F[0, 18446744073709550000](x > 0)"},
        Case{"F[1, 0.5](x > 0)",
             "Parse error at position 9: Invalid interval: start (1) > end (0.5)"},
        Case{"F[-1, -2](x > 0)",
             "Parse error at position 9: Time interval bounds must be non-negative"},
        Case{"F[0, -0.5](x > 0)",
             "Parse error at position 10: Time interval bounds must be non-negative"},
        Case{"F[0, .](x > 0)", "Parse error at position 5: Expected number"},
        Case{"F[0, -](x > 0)", "Parse error at position 5: Expected number"},
        Case{"F[0;1](x > 0)", "Parse error at position 3: Expected ',', found Some(';')"},
        Case{"F[0, 1e3](x > 0)", "Parse error at position 6: Expected ']', found Some('e')"},
        Case{"F[0,1", "Parse error at position 5: Expected ']', found None"},
        Case{"F[0,1](x > 0", "Parse error at position 12: Expected ')', found None"},
        Case{"a > 1 U[1,0] b > 1",
             "Parse error at position 12: Invalid interval: start (1) > end (0)"}));

// Here the whole eventually term is the left operand of U, so it is reached through until.left.
// Its 0.5 s start becomes 500,000,000 ns, and the until's 1.5 ns end lands on 1 ns, equal to its
// start.
TEST(ParseInterval, ConvertsBoundsToNearestNanosecond) {
  const auto parsed = parse_formula("eventually[0.5, 2](x > 0) U[0.000000001, 0.0000000015] y > 0");
  ASSERT_TRUE(parsed) << parsed.error().to_string();
  const auto& until = std::get<F::Until>((*parsed)->node);
  EXPECT_EQ(until.start, Duration::from_nanos(1));
  EXPECT_EQ(until.end, Duration::from_nanos(1));
  const auto& eventually = std::get<F::Eventually>(until.left->node);
  EXPECT_EQ(eventually.start, Duration::from_nanos(500'000'000));
  EXPECT_EQ(eventually.end, Duration::from_secs(2));
}

// These failures are not ParseErrors: the conversion throws, and failure_of catches it as text. A
// bound of 2^64 seconds is too big. In the second input both bounds overflow to inf, so start <=
// end holds, the order check passes and the conversion fails.
TEST(ParseInterval, BoundTooLargeForADurationIsAnInternalFailure) {
  const std::string too_big =
      "cannot convert float seconds to Duration: value is either too big or NaN";
  EXPECT_EQ(failure_of([] { (void)parse_formula("F[0, 18446744073709551616](x > 0)"); }), too_big);
  const std::string huge_start = "G[" + repeat("9", 400) + ", " + repeat("9", 401) + "](x > 0)";
  EXPECT_EQ(failure_of([&] { (void)parse_formula(huge_start); }), too_big);
}

// -0.0 compares equal to 0.0, so the threshold is checked through its bit pattern to prove the
// sign survives. Equal data pointers show that the signal and variable names are the same interned
// text as intern() returns.
TEST(ParseComparison, KeepsThresholdBitsAndInternsNames) {
  const auto parsed = parse_formula("x > -0 && signal < $limit");
  ASSERT_TRUE(parsed);
  const auto& conjunction = std::get<F::And>((*parsed)->node);
  const auto& left = std::get<F::GreaterThan>(conjunction.left->node);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(left.threshold), std::bit_cast<std::uint64_t>(-0.0));
  const auto& right = std::get<F::LessThanVar>(conjunction.right->node);
  EXPECT_EQ(right.signal.view().data(), intern("signal").view().data());
  EXPECT_EQ(right.variable.view().data(), intern("limit").view().data());
}

constexpr char TOO_DEEP[] = "Formula nested deeper than 1000 levels";

// Builds the expected text through ParseError's own formatting, so only the message and position
// are fixed here.
std::string too_deep_at(std::size_t position) { return ParseError{TOO_DEEP, position}.to_string(); }

// A formula with `levels` levels is `open` repeated that many times, then `inner`, then `close`
// repeated as often.
struct NestingCase {
  std::string name;
  std::string open;  // one level of nesting
  std::string inner;
  std::string close;
};

class Nesting : public testing::TestWithParam<NestingCase> {};

// 1000 levels parse, and 1001 fail at the byte where the 1001st opening starts, 1000 *
// open.size(). 100,000 levels fail at that same place, so the parser stops at the first level past
// the limit.
TEST_P(Nesting, AcceptsTheLimitAndRefusesOneLevelMore) {
  const auto& c = GetParam();
  const auto text = [&](int levels) {
    return repeat(c.open, levels) + c.inner + repeat(c.close, levels);
  };
  // The message is cut to 200 characters because the input itself runs to thousands.
  EXPECT_TRUE(parse_formula(text(1000))) << outcome(text(1000)).substr(0, 200);
  EXPECT_EQ(outcome(text(1001)), too_deep_at(1000 * c.open.size()));
  EXPECT_EQ(outcome(text(100'000)), too_deep_at(1000 * c.open.size()));
}

INSTANTIATE_TEST_SUITE_P(EveryRecursion, Nesting,
                         testing::Values(NestingCase{"Bang", "!", "x > 1", ""},
                                         NestingCase{"Not", "not ", "x > 1", ""},
                                         NestingCase{"NotParenthesised", "not(", "x > 1", ")"},
                                         NestingCase{"Parentheses", "(", "x > 1", ")"},
                                         NestingCase{"Eventually", "F[0,1](", "x > 1", ")"},
                                         NestingCase{"Globally", "globally[0,1](", "x > 1", ")"}),
                         [](const auto& test) { return test.param.name; });

// Each "x > 1 -> " is 9 bytes with its arrow at offset 6. With 1001 arrows the error falls on the
// last one, at 1000 * 9 + 6.
TEST(Nesting, CountsEveryKindOfLevelTogether) {
  EXPECT_TRUE(parse_formula(repeat("x > 1 -> ", 1000) + "x > 1"));
  EXPECT_EQ(outcome(repeat("x > 1 -> ", 1001) + "x > 1"), too_deep_at(1000 * 9 + 6));
  // 999 parentheses plus one implication reach the limit. A second implication is refused at its
  // arrow, 999 bytes of parentheses plus 15 into the inner text.
  EXPECT_TRUE(parse_formula(repeat("(", 999) + "x > 1 -> y > 1" + repeat(")", 999)));
  EXPECT_EQ(outcome(repeat("(", 999) + "x > 1 -> x > 1 -> y > 1" + repeat(")", 999)),
            too_deep_at(999 + 15));
  // Each "!(" adds two levels, so 500 pairs make exactly 1000, and the 501st '!' at byte 1000 is
  // refused.
  EXPECT_TRUE(parse_formula(repeat("!(", 500) + "x > 1" + repeat(")", 500)));
  EXPECT_EQ(outcome(repeat("!(", 501) + "x > 1" + repeat(")", 501)), too_deep_at(1000));
  // Each "F[0,1](not " is 11 bytes and two levels; the refusal comes where the 501st pair starts,
  // at 500 * 11.
  EXPECT_EQ(outcome(repeat("F[0,1](not ", 501) + "x > 1" + repeat(")", 501)),
            too_deep_at(500 * 11));
}

// 5000 operators of each left-associative kind parse with no depth error, so these loops do not
// count toward the nesting limit.
TEST(Nesting, LoopsOfTheBinaryLevelsAreNotLimited) {
  for (const std::string_view sign : {" && ", " || ", " U[0,1] "}) {
    const std::string text = repeat(std::string("x > 1") += sign, 5000) + "x > 1";
    EXPECT_TRUE(parse_formula(text)) << sign;
  }
}

}  // namespace
}  // namespace tavrin
