#include "operator_tree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor_test_support.hpp"
#include "test_support.hpp"

namespace tavrin {
namespace {

using enum Semantics;
using enum SignalInterpolation;

template <class Y>
OperatorPtr<Y> tree(std::string_view formula, Semantics semantics = DelayedQuantitative,
                    SignalInterpolation interpolation = ZeroOrderHold,
                    const Variables& variables = Variables()) {
  OperatorPtr<Y> root =
      build_incremental_operator<Y>(parsed(formula), semantics, variables, interpolation);
  root->get_signal_identifiers();
  return root;
}

std::string text_of(const StlOperatorTrait<double>& root) {
  std::string text;
  root.write_text(text);
  return text;
}

TEST(OperatorTree, ImplicationIsADisjunctionOverANegation) {
  const OperatorPtr<double> root = tree<double>("x > 1 -> y > 2");
  EXPECT_EQ(text_of(*root), "(¬(x > 1)) v (y > 2)");
  EXPECT_EQ(root->get_max_lookahead(), Duration{});
}

TEST(OperatorTree, TemporalDepth) {
  const std::vector<std::pair<const char*, double>> cases = {
      {"x > 0", 0},
      {"(x > 0) U[0, 4] (y > 0)", 4},
      {"G[0, 2](F[1, 3](x > 0))", 5},
      {"(x > 0) U[0, 4] (G[0, 1](y > 0))", 5},
      {"F[0.5, 1](x > 0) || G[0, 0.25](!F[0, 2](y > 0))", 2.25},
      {"!((x > 0) U[1, 2] ((x > 0) U[0, 0.5] (y > 0)))", 2.5},
      {"((x > 0) U[0, 1.5] (y > 0)) -> (x > 0) U[0.25, 0.5] (y > 0)", 1.5},
  };
  for (const auto& [formula, depth] : cases) {
    EXPECT_EQ(tree<double>(formula)->get_max_lookahead(), duration_from_secs(depth)) << formula;
  }
}

// Under the naive algorithm the depth is computed at each update instead.
TEST(OperatorTree, TemporalDepthBeyondTheLargestDurationFailsTheBuild) {
  const char* formula =
      "(x > 0) U[0, 10000000000000000000] ((x > 0) U[0, 10000000000000000000] (y > 0))";
  EXPECT_EQ(failure_of([&] { tree<double>(formula); }), "overflow when adding durations");
  // The naive evaluator's depth is the same sum: its build fails too, not its first step.
  EXPECT_EQ(failure_of([&] {
              (void)StlMonitor<double>::builder()
                  .formula(parsed(formula))
                  .algorithm(Algorithm::Naive)
                  .initialize_signals_to_zero()
                  .build();
            }),
            "overflow when adding durations");
}

TEST(OperatorTree, SignalsOfTheTree) {
  EXPECT_EQ(tree<bool>("true && x > 0")->get_signal_identifiers(), NameSet{intern("x")});
  EXPECT_EQ(tree<bool>("x > $lim || !(y < 0)")->get_signal_identifiers(),
            (NameSet{intern("x"), intern("y")}));
  EXPECT_EQ(tree<bool>("true || false")->get_signal_identifiers(), NameSet{});
}

// The constant's side reads no signal, so it receives the step of y too and the conjunction
// has a value at 1s; the comparison's side receives only x.
TEST(OperatorTree, ASideOfConstantsReceivesEveryStep) {
  StlMonitor<double> monitor = monitor_of<double>("true && x > 0", DelayedQuantitative);
  EXPECT_EQ(verdicts_of(monitor, {sample("x", 1, 0), sample("y", 5, 1), sample("x", 2, 2)}),
            "t=0ns: 1.0\nt=1s: 1.0\nt=2s: 2.0");
}

// Under linear interpolation a comparison adds the moment its verdict changes between two
// samples; a constant does not.
TEST(OperatorTree, OnlyComparisonsInterpolate) {
  struct Case {
    const char* formula;
    std::vector<Duration> times;
  };
  const Duration crossing = duration_from_secs(1) + Duration::from_nanos(1);
  const std::vector<Case> cases = {
      {"x > 0", {Duration{}, crossing, duration_from_secs(2)}},
      {"!(x > 0)", {Duration{}, crossing, duration_from_secs(2)}},
      {"true", {Duration{}, duration_from_secs(2)}},
      {"!false", {Duration{}, duration_from_secs(2)}},
  };
  for (const Case& c : cases) {
    const OperatorPtr<bool> root = tree<bool>(c.formula, DelayedQualitative, Linear);
    std::vector<Duration> times;
    for (const Step<double>& step : {sample("x", -1, 0), sample("x", 1, 2)}) {
      for (const Step<bool>& out : run(*root, step)) times.push_back(out.timestamp);
    }
    EXPECT_EQ(times, c.times) << c.formula;
  }
}

TEST(OperatorTree, TheEagerSemanticsBuildsEagerForms) {
  for (const Semantics semantics : {DelayedQualitative, EagerQualitative}) {
    const OperatorPtr<bool> root = tree<bool>("x > 0 && y > 0", semantics);
    // A false operand decides a conjunction before the other operand is known.
    const std::vector<Step<bool>> out = run(*root, sample("x", -1, 1));
    EXPECT_EQ(out.size(), semantics == EagerQualitative ? 1U : 0U);
  }
}

TEST(OperatorTree, ComparisonsShareTheVariableTable) {
  Variables variables;
  variables.set("lim", 0);
  const OperatorPtr<double> root =
      tree<double>("x > $lim || !(x < $lim)", DelayedQuantitative, ZeroOrderHold, variables);
  EXPECT_EQ(run(*root, sample("x", 2, 0)).at(0).value, 2.0);
  variables.set("lim", 5);
  EXPECT_EQ(run(*root, sample("x", 2, 1)).at(0).value, -3.0);
}

}  // namespace
}  // namespace tavrin
