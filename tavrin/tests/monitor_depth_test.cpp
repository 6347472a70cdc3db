/*
 * Checks the nesting limit MAX_FORMULA_DEPTH. Three helpers build chains of negations,
 * right-leaning conjunctions, or alternating eventually/globally operators to a given depth. Each
 * chain is built under DelayedQualitative with both algorithms. One level past the limit, or far
 * past it, must be refused with a fixed message, while a chain exactly at the limit must build and
 * survive every walk over its tree. The last test matches the limit against the deepest negation
 * the parser reads.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "formula_definition.hpp"
#include "monitor.hpp"
#include "monitor_test_support.hpp"
#include "parser.hpp"

namespace tavrin {
namespace {

using enum Semantics;
using enum Algorithm;

// A comparison under `levels` negations.
FormulaPtr negations(std::size_t levels) {
  FormulaPtr formula = FormulaDefinition::make(FormulaDefinition::GreaterThan{intern("x"), 0.0});
  for (std::size_t i = 0; i < levels; ++i) {
    formula = FormulaDefinition::make(FormulaDefinition::Not{std::move(formula)});
  }
  return formula;
}

// x > 0 && (x > 0 && (... )) with `levels` conjunctions, the deep side on the right.
FormulaPtr conjunctions(std::size_t levels) {
  // A fresh leaf is made for each level, because every made formula is moved into its parent.
  const auto leaf = [] {
    return FormulaDefinition::make(FormulaDefinition::GreaterThan{intern("x"), 0.0});
  };
  FormulaPtr formula = leaf();
  for (std::size_t i = 0; i < levels; ++i) {
    // The new leaf goes on the left and the existing chain on the right, so only the right side
    // grows.
    formula = FormulaDefinition::make(FormulaDefinition::And{leaf(), std::move(formula)});
  }
  return formula;
}

// A comparison under `levels` alternating eventually and globally operators over [0, 1ns].
FormulaPtr temporal_operators(std::size_t levels) {
  FormulaPtr formula = FormulaDefinition::make(FormulaDefinition::GreaterThan{intern("x"), 0.0});
  // Each level adds its 1ns window end to the depth, so 1000 levels give the 1000ns lookahead
  // checked below.
  const Duration end = Duration::from_nanos(1);
  for (std::size_t i = 0; i < levels; ++i) {
    formula =
        i % 2 == 0
            ? FormulaDefinition::make(FormulaDefinition::Eventually{std::move(formula), {}, end})
            : FormulaDefinition::make(FormulaDefinition::Globally{std::move(formula), {}, end});
  }
  return formula;
}

template <class Y>
auto build(FormulaPtr formula, Semantics semantics, Algorithm algorithm) {
  return StlMonitor<Y>::builder()
      .formula(std::move(formula))
      .semantics(semantics)
      .algorithm(algorithm)
      .build();
}

struct Configuration {
  Semantics semantics;
  Algorithm algorithm;
};
const std::vector<Configuration> CONFIGURATIONS = {{DelayedQualitative, Incremental},
                                                   {DelayedQualitative, Naive}};

TEST(MonitorDepth, RefusesFormulasDeeperThanTheLimit) {
  // MAX_FORMULA_DEPTH + 1 is the first depth refused; 100000 shows that a far deeper chain is
  // refused as well.
  for (const std::size_t levels : {MAX_FORMULA_DEPTH + 1, std::size_t{100'000}}) {
    for (const Configuration c : CONFIGURATIONS) {
      for (auto* chain : {negations, conjunctions, temporal_operators}) {
        auto built = build<bool>(chain(levels), c.semantics, c.algorithm);
        ASSERT_FALSE(built) << levels;
        EXPECT_EQ(built.error(), "Formula nested deeper than 1000 levels cannot be monitored");
      }
    }
  }
}

// Every walk over a tree at the limit: build, update, text, clone, reset and release.
TEST(MonitorDepth, RunsFormulasAtTheLimit) {
  for (const Configuration c : CONFIGURATIONS) {
    auto built = build<bool>(negations(MAX_FORMULA_DEPTH), c.semantics, c.algorithm);
    ASSERT_TRUE(built);
    // An even number of negations.
    EXPECT_EQ(verdicts_of(*built, {sample("x", 1, 0), sample("x", -1, 1)}),
              "t=0ns: true\nt=1s: false");
    std::string text;
    built->root_operator().write_text(text);
    // Each negation is written as ¬(...) around x > 0. Both sides count bytes, so the multi-byte ¬
    // is measured the same way on each side.
    EXPECT_EQ(text.size(), 1000 * std::string("¬()").size() + std::string("x > 0").size());
    // Cloning walks the whole tree; the copy still reads only x.
    const auto copy = built->root_operator().clone();
    EXPECT_EQ(copy->get_signal_identifiers(), NameSet{intern("x")});
    built->reset();
    EXPECT_EQ(built->start_time(), std::nullopt);
  }
}

TEST(MonitorDepth, RunsConjunctionsAtTheLimit) {
  for (const Configuration c : CONFIGURATIONS) {
    auto built = build<bool>(conjunctions(MAX_FORMULA_DEPTH), c.semantics, c.algorithm);
    ASSERT_TRUE(built);
    EXPECT_EQ(verdicts_of(*built, {sample("x", 1, 0), sample("x", -1, 1), sample("x", 1, 2)}),
              "t=0ns: true\nt=1s: false\nt=2s: true");
    const auto copy = built->root_operator().clone();
    // A chain with no temporal operator looks ahead by zero.
    EXPECT_EQ(copy->get_max_lookahead(), Duration{});
  }
}

TEST(MonitorDepth, RunsTemporalOperatorsAtTheLimit) {
  for (const Configuration c : CONFIGURATIONS) {
    auto built = build<bool>(temporal_operators(MAX_FORMULA_DEPTH), c.semantics, c.algorithm);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->root_operator().get_max_lookahead(), Duration::from_nanos(1000));
    std::vector<Step<double>> steps;
    // Samples at 0, 1 and 2 seconds with x alternating 1, -1, 1.
    for (int i = 0; i < 3; ++i) steps.push_back(sample("x", i % 2 == 0 ? 1 : -1, i));
    std::size_t verdicts = 0;
    for (const Step<double>& step : steps) verdicts += built->process_step(step).verdicts().size();
    // The naive windows of 1000ns after each time hold no sample; the incremental tree
    // answers at every nanosecond that its shifts reach.
    if (c.algorithm == Naive) {
      EXPECT_EQ(verdicts, 2U);
    } else {
      EXPECT_GT(verdicts, 2U);
    }
    built->reset();
  }
}

// The deepest negation the parser reads is a tree within the limit.
TEST(MonitorDepth, AcceptsEveryNestingThatTheParserReads) {
  std::string text = "x > 0";
  std::size_t nesting = 0;
  // One more `!` is added for as long as the parser still accepts the text.
  while (parse_formula("!" + text)) {
    text = "!" + text;
    ++nesting;
  }
  // The parser's nesting limit and the builder's limit agree exactly.
  ASSERT_EQ(nesting, MAX_FORMULA_DEPTH);
  for (const Configuration c : CONFIGURATIONS) {
    EXPECT_TRUE(build<bool>(parsed(text), c.semantics, c.algorithm)) << nesting;
  }
}

}  // namespace
}  // namespace tavrin
