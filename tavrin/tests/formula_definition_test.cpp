/*
 * Tests the formula tree: the text each node kind writes, deep copying, collecting signal names,
 * and trees deep enough to rule out a recursive walk. Small builders wrap F::make for each variant
 * so that test trees read like the formulas they stand for. every_variant builds one tree holding
 * every node kind, and EVERY_VARIANT_TEXT is the text it must print; the printing, copying and
 * signal tests share that pair. Each test builds a tree, applies one operation and compares the
 * result with an expected string, bit pattern or name set.
 */
#include "formula_definition.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "test_support.hpp"

namespace tavrin {
namespace {

using F = FormulaDefinition;

// Names go through intern, the same step names uses, so collected signals compare equal to the
// expected sets.
FormulaPtr gt(std::string_view signal, double threshold) {
  return F::make(F::GreaterThan{intern(signal), threshold});
}
FormulaPtr lt(std::string_view signal, double threshold) {
  return F::make(F::LessThan{intern(signal), threshold});
}
FormulaPtr gt_var(std::string_view signal, std::string_view variable) {
  return F::make(F::GreaterThanVar{intern(signal), intern(variable)});
}
FormulaPtr lt_var(std::string_view signal, std::string_view variable) {
  return F::make(F::LessThanVar{intern(signal), intern(variable)});
}
FormulaPtr not_(FormulaPtr child) { return F::make(F::Not{std::move(child)}); }
FormulaPtr and_(FormulaPtr left, FormulaPtr right) {
  return F::make(F::And{std::move(left), std::move(right)});
}
FormulaPtr or_(FormulaPtr left, FormulaPtr right) {
  return F::make(F::Or{std::move(left), std::move(right)});
}
FormulaPtr implies(FormulaPtr left, FormulaPtr right) {
  return F::make(F::Implies{std::move(left), std::move(right)});
}
FormulaPtr eventually(Duration start, Duration end, FormulaPtr child) {
  return F::make(F::Eventually{std::move(child), start, end});
}
FormulaPtr globally(Duration start, Duration end, FormulaPtr child) {
  return F::make(F::Globally{std::move(child), start, end});
}
FormulaPtr until(FormulaPtr left, Duration start, Duration end, FormulaPtr right) {
  return F::make(F::Until{std::move(left), std::move(right), start, end});
}

constexpr Duration secs(std::uint64_t s) { return Duration::from_secs(s); }
// Milliseconds become nanoseconds, so millis(1500) is 1'500'000'000 ns and prints as 1.5.
constexpr Duration millis(std::uint64_t ms) { return Duration::from_nanos(ms * 1'000'000); }

// One tree with every variant, for the tests that must see them all.
FormulaPtr every_variant() {
  return implies(
      and_(or_(gt("a", 1), lt("b", -2.5)), not_(gt_var("c", "lim"))),
      until(eventually(secs(0), secs(1), lt_var("d", "low")), millis(1500), secs(2),
            globally(millis(100), secs(3), or_(F::make(F::True{}), F::make(F::False{})))));
}
// Written with the same symbols the printer uses for and, not, implies, U, F and G.
constexpr char EVERY_VARIANT_TEXT[] =
    "(((a > 1) v (b < -2.5)) ∧ (¬(c > $lim))) → ((F[0, 1](d < $low)) U[1.5, 2] "
    "(G[0.1, 3]((True) v (False))))";

TEST(FormulaText, WritesEachTemplate) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<std::pair<FormulaPtr, std::string>> cases;
  cases.emplace_back(eventually(secs(0), millis(2500), and_(gt("x", 1), lt_var("y", "lim"))),
                     "F[0, 2.5]((x > 1) ∧ (y < $lim))");
  cases.emplace_back(until(gt("x", 0), secs(1), secs(2), lt("y", 3)), "(x > 0) U[1, 2] (y < 3)");
  cases.emplace_back(not_(lt("x", 1)), "¬(x < 1)");
  cases.emplace_back(or_(gt("a", 1), F::make(F::True{})), "(a > 1) v (True)");
  cases.emplace_back(every_variant(), EVERY_VARIANT_TEXT);
  cases.emplace_back(F::make(F::False{}), "False");
  // Edge thresholds: the sign of -0 survives, infinities and NaN print as words, 1e21 prints in
  // full, and 0.1 + 0.2 keeps every digit needed to tell it from 0.3.
  cases.emplace_back(gt("x", -0.0), "x > -0");
  cases.emplace_back(gt("x", inf), "x > inf");
  cases.emplace_back(lt("x", -inf), "x < -inf");
  cases.emplace_back(lt("x", std::nan("")), "x < NaN");
  cases.emplace_back(gt("x", 1e21), "x > 1000000000000000000000");
  cases.emplace_back(gt("x", 0.1 + 0.2), "x > 0.30000000000000004");
  // Bounds print as given even when the start exceeds the end, and 1 ns prints with all nine
  // decimals.
  cases.emplace_back(globally(millis(100), Duration::from_nanos(1), gt("x", 0)),
                     "G[0.1, 0.000000001](x > 0)");
  cases.emplace_back(eventually(Duration{}, Duration{}, gt("x", 0)), "F[0, 0](x > 0)");
  cases.emplace_back(gt_var("température", "x"), "température > $x");
  for (const auto& [tree, text] : cases) {
    EXPECT_EQ(tree->to_string(), text);
    // write_text appends to what the string already holds, which the prefix shows.
    std::string appended = "prefix:";
    tree->write_text(appended);
    EXPECT_EQ(appended, "prefix:" + text);
  }
}

TEST(FormulaClone, CopiesEveryNodeAndThresholdBits) {
  FormulaPtr original = every_variant();
  const FormulaPtr copy = original->clone();
  // Destroying the original before reading the copy shows that the copy owns its own nodes.
  original.reset();  // the copy shares no node with it
  EXPECT_EQ(copy->to_string(), EVERY_VARIANT_TEXT);

  // Bits are compared because NaN never equals itself and -0.0 equals 0.0, so == would miss a lost
  // payload or sign.
  const double payload_nan = std::bit_cast<double>(std::uint64_t{0xfff8'0000'0000'1234});
  for (double threshold : {-0.0, payload_nan}) {
    const FormulaPtr leaf = lt("x", threshold)->clone();
    EXPECT_EQ(std::bit_cast<std::uint64_t>(std::get<F::LessThan>(leaf->node).threshold),
              std::bit_cast<std::uint64_t>(threshold));
  }
  // Durations of two parts are compared whole after the clone, so no part is dropped.
  const FormulaPtr bounded = until(gt("x", 0), Duration{1, 2}, Duration{3, 4}, gt("y", 0))->clone();
  const auto& node = std::get<F::Until>(bounded->node);
  EXPECT_EQ(node.start, (Duration{1, 2}));
  EXPECT_EQ(node.end, (Duration{3, 4}));
}

NameSet names(std::initializer_list<std::string_view> texts) {
  NameSet set;
  for (std::string_view text : texts) set.insert(intern(text));
  return set;
}

TEST(FormulaSignals, CollectsSignalsButNeverVariables) {
  EXPECT_EQ(F::make(F::True{})->get_signal_identifiers(), NameSet{});
  EXPECT_EQ(or_(F::make(F::True{}), not_(F::make(F::False{})))->get_signal_identifiers(),
            NameSet{});
  // A variable named like the signal is not counted; the signal x appears once.
  EXPECT_EQ(gt_var("x", "x")->get_signal_identifiers(), names({"x"}));
  EXPECT_EQ(and_(gt("x", 1), until(lt("x", 2), secs(0), secs(1), lt_var("x", "y")))
                ->get_signal_identifiers(),
            names({"x"}));
  EXPECT_EQ(every_variant()->get_signal_identifiers(), names({"a", "b", "c", "d"}));

  // collect_signals adds to a set the caller already holds and keeps its entries.
  NameSet signals = names({"earlier"});
  gt("x", 0)->collect_signals(signals);
  EXPECT_EQ(signals, names({"earlier", "x"}));
}

// Each level wraps the tree so far in a different way, so that copying, printing, walking and
// destroying meet left-deep, right-deep and unary chains alike.
TEST(FormulaDepth, HandlesTreesFarDeeperThanAnyStack) {
  // 100'000 levels, 20'000 of each of the five wrappings below.
  constexpr int LEVELS = 100'000;
  FormulaPtr tree = gt("leaf", 0);
  std::vector<std::string> prefixes;
  std::vector<std::string> suffixes;
  for (int level = 0; level < LEVELS; ++level) {
    switch (level % 5) {
      case 0:
        tree = and_(std::move(tree), lt("y", 2));
        prefixes.push_back("(");
        suffixes.push_back(") ∧ (y < 2)");
        break;
      case 1:
        tree = or_(gt("x", 1), std::move(tree));
        prefixes.push_back("(x > 1) v (");
        suffixes.push_back(")");
        break;
      case 2:
        tree = not_(std::move(tree));
        prefixes.push_back("¬(");
        suffixes.push_back(")");
        break;
      case 3:
        tree = until(std::move(tree), secs(0), secs(1), gt_var("z", "v"));
        prefixes.push_back("(");
        suffixes.push_back(") U[0, 1] (z > $v)");
        break;
      case 4:
        tree = eventually(secs(1), secs(2), std::move(tree));
        prefixes.push_back("F[1, 2](");
        suffixes.push_back(")");
        break;
    }
  }
  // The last wrapping is outermost, so prefixes join last to first and suffixes first to last;
  // levels 0 and 1 give "(x > 1) v (" + "(" + leaf + ") ∧ (y < 2)" + ")".
  std::string expected;
  for (auto prefix = prefixes.rbegin(); prefix != prefixes.rend(); ++prefix) expected += *prefix;
  expected += "leaf > 0";
  for (const std::string& suffix : suffixes) expected += suffix;

  const FormulaPtr copy = tree->clone();
  // Destroys the deep original before the copy is used.
  tree.reset();
  const std::string text = copy->to_string();
  // Size and the first 40 characters give short messages on a mismatch; EXPECT_TRUE then compares
  // the whole text without printing both huge strings.
  EXPECT_EQ(text.size(), expected.size());
  EXPECT_EQ(text.substr(0, 40), expected.substr(0, 40));
  EXPECT_TRUE(text == expected);
  // Variables such as v stay out of the set even at this depth.
  EXPECT_EQ(copy->get_signal_identifiers(), names({"leaf", "x", "y", "z"}));
}

}  // namespace
}  // namespace tavrin
