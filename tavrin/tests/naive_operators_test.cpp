#include "naive_operators.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "monitor_test_support.hpp"
#include "test_support.hpp"
#include "text_forms.hpp"

namespace tavrin {
namespace {

template <class Y>
StlFormula<Y> naive(std::string_view formula) {
  return StlFormula<Y>(build_naive_formula(parsed(formula)));
}

// The outputs of each step in turn, as "t=value" items, one group per step.
template <class Y>
std::vector<std::string> outputs_of(StlFormula<Y>& root, const std::vector<Step<double>>& steps) {
  std::vector<std::string> groups;
  for (const Step<double>& step : steps) {
    std::string group;
    for (const Step<Y>& s : run(root, step)) {
      EXPECT_EQ(s.signal, "output");
      EXPECT_EQ(s.valid_until, Duration::MAX);
      if (!group.empty()) group += ' ';
      write_duration(group, s.timestamp);
      group += '=';
      RobustnessSemantics<Y>::write_debug(group, s.value);
    }
    groups.push_back(group);
  }
  return groups;
}

std::vector<Step<double>> x_at(std::vector<std::pair<double, double>> samples) {
  std::vector<Step<double>> steps;
  for (const auto& [at, value] : samples) steps.push_back(sample("x", value, at));
  return steps;
}

TEST(NaiveEvaluator, EvaluatesAtTheStepLessTheTemporalDepth) {
  struct Case {
    const char* formula;
    std::vector<Step<double>> steps;
    std::vector<std::string> outputs;
  };
  const std::vector<Case> cases = {
      {"x > 0",
       x_at({{0, 1}, {1, -2}, {2, 3}, {3, 0}}),
       {"0ns=1.0", "1s=-2.0", "2s=3.0", "3s=0.0"}},
      {"F[0, 2](x > 0)", x_at({{0, 1}, {1, -2}, {2, 3}, {3, -4}}), {"", "", "0ns=3.0", "1s=3.0"}},
      {"F[0, 1.5](x > 0)",
       x_at({{0, 9}, {1, -2}, {2, 3}, {3, -4}}),
       {"", "", "500ms=3.0", "1.5s=3.0"}},
      {"G[0, 2](x > 0)", x_at({{0, 1}, {1, -2}, {2, 3}, {3, 4}}), {"", "", "0ns=-2.0", "1s=-2.0"}},
      // No sample in [3.5s, 4.5s]: the inner eventually gives its identity.
      {"G[0, 1](F[0, 5](x > 0))", x_at({{0, 1}, {3, 2}, {9.5, 3}}), {"", "", "3.5s=inf"}},
      {"G[0, 1](!F[0, 5](x > 0))", x_at({{0, 1}, {3, 2}, {9.5, 3}}), {"", "", "3.5s=inf"}},
      {"F[1, 2](!(x < 0))", x_at({{0, 1}, {1, -2}, {2, 3}, {3, 5}}), {"", "", "0ns=3.0", "1s=5.0"}},
      // Both ends of the window count; the left side must hold at every step up to tau.
      {"(x > 0) U[1, 2] (x > 5)",
       x_at({{0, 1}, {1, 6}, {2, 2}, {3, 7}, {4, 1}}),
       {"", "", "0ns=1.0", "1s=2.0", "2s=2.0"}},
      {"x > 1 -> x > 3", x_at({{0, 0}, {1, 2}, {2, 4}}), {"0ns=1.0", "1s=-1.0", "2s=1.0"}},
      {"true", x_at({{0, 0}}), {"0ns=inf"}},
      {"false && x > 0", x_at({{0, 0}}), {"0ns=-inf"}},
  };
  for (const Case& c : cases) {
    StlFormula<double> root = naive<double>(c.formula);
    EXPECT_EQ(outputs_of(root, c.steps), c.outputs) << c.formula;
  }
}

TEST(NaiveEvaluator, ReadsSamplesAtExactTimesOnly) {
  struct Case {
    const char* formula;
    std::vector<Step<double>> steps;
    std::vector<std::string> outputs;
  };
  const std::vector<Case> cases = {
      {"x > 0 && y > 0",
       {sample("x", 1, 1), sample("y", 2, 1), sample("z", 3, 1)},
       {"", "1s=1.0", ""}},
      {"x > 0 || y > 0", {sample("x", 1, 5), sample("y", 2, 3)}, {"", ""}},
      {"x > 0", {sample("x", 1, 5), sample("y", 2, 3)}, {"5s=1.0", ""}},
      // The step of z inside the windows needs a sample of x at its time.
      {"F[0, 2](x > 0)",
       {sample("x", 1, 0), sample("z", 0, 1), sample("x", 2, 2), sample("x", 3, 3)},
       {"", "", "", ""}},
      // A later step at the same timestamp retries a time that gave nothing.
      {"G[0, 1](x > 0 && y > 0)",
       {sample("x", 1, 0), sample("y", 2, 0), sample("x", 3, 1), sample("y", 4, 1)},
       {"", "", "", "0ns=1.0"}},
  };
  for (const Case& c : cases) {
    StlFormula<double> root = naive<double>(c.formula);
    EXPECT_EQ(outputs_of(root, c.steps), c.outputs) << c.formula;
  }
}

TEST(NaiveEvaluator, OutputTimesCanGoBack) {
  StlFormula<bool> root = naive<bool>("x > 0 || y > 0");
  const std::vector<Step<double>> steps = {sample("x", 1, 5), sample("y", 2, 5), sample("x", -1, 3),
                                           sample("y", -2, 3)};
  EXPECT_EQ(outputs_of(root, steps), (std::vector<std::string>{"", "5s=true", "", "3s=false"}));
}

// The step of y asks for 0s again after the sample of x at 0s was pruned; evaluated over what
// is left, F would give 0 at 0s against the 5 given before.
TEST(NaiveEvaluator, ATimeWhoseStepsWerePrunedGivesNoVerdict) {
  StlFormula<double> root = naive<double>("F[0, 2](x > 0)");
  const std::vector<Step<double>> steps = {sample("x", 5, 0), sample("x", 0, 1), sample("x", 0, 2),
                                           sample("x", 0, 3), sample("y", 0, 2), sample("x", 1, 4)};
  EXPECT_EQ(outputs_of(root, steps),
            (std::vector<std::string>{"", "", "0ns=5.0", "1s=0.0", "", "2s=1.0"}));
  // An earlier time whose steps are all still there is evaluated.
  StlFormula<double> earlier = naive<double>("y > 0");
  EXPECT_EQ(outputs_of(earlier, {sample("x", 1, 5), sample("y", 2, 3)}),
            (std::vector<std::string>{"", "3s=2.0"}));
}

// Pruned steps that the evaluation cannot read keep the verdict: those of a signal the
// formula does not read, and those before the time asked for.
TEST(NaiveEvaluator, APrunedStepOutsideTheWindowKeepsTheVerdict) {
  struct Case {
    const char* formula;
    std::vector<Step<double>> steps;
    std::vector<std::string> outputs;
  };
  const std::vector<Case> cases = {
      {"x > 0.5",
       {sample("x", 1, 0), sample("y", 0, 1), sample("y", 0, 2), sample("x", 2, 1),
        sample("x", 3, 2)},
       {"0ns=0.5", "", "", "1s=1.5", "2s=2.5"}},
      {"F[0, 1](x > 0)",
       {sample("y", 0, 0), sample("y", 0, 1), sample("y", 0, 2), sample("y", 0, 3),
        sample("x", 1, 0), sample("x", 2, 1), sample("x", -1, 2)},
       {"", "", "", "", "", "0ns=2.0", "1s=2.0"}},
      // The windows of true read no sample: a step of any signal can be the only one giving
      // them a time, and evaluated without the step at 0s the outer window would be empty.
      {"F[0, 0](F[0, 0.5](true))",
       {sample("x", 0, 0), sample("x", 0, 0.5), sample("x", 0, 1), sample("x", 0, 1.5),
        sample("y", 0, 0.5)},
       {"", "0ns=inf", "500ms=inf", "1s=inf", ""}},
  };
  for (const Case& c : cases) {
    StlFormula<double> root = naive<double>(c.formula);
    EXPECT_EQ(outputs_of(root, c.steps), c.outputs) << c.formula;
  }
}

TEST(NaiveEvaluator, ValueKinds) {
  StlFormula<bool> qualitative = naive<bool>("G[0, 1](x > 0)");
  EXPECT_EQ(outputs_of(qualitative, x_at({{0, 1}, {1, 0}, {2, 2}})),
            (std::vector<std::string>{"", "0ns=false", "1s=false"}));
  StlFormula<RobustnessInterval> intervals = naive<RobustnessInterval>("!(x < 1)");
  EXPECT_EQ(outputs_of(intervals, x_at({{0, 3}})),
            (std::vector<std::string>{"0ns=RobustnessInterval(2.0, 2.0)"}));
}

TEST(NaiveEvaluator, NaNAndInfinitiesGoThroughTheAlgebra) {
  StlFormula<double> root = naive<double>("G[0, 1](x > 0)");
  EXPECT_EQ(outputs_of(root, x_at({{0, NaN}, {1, INF}, {2, -INF}, {3, 1}})),
            (std::vector<std::string>{"", "0ns=inf", "1s=-inf", "2s=-inf"}));
  StlFormula<bool> verdicts = naive<bool>("!(x > 0)");
  EXPECT_EQ(outputs_of(verdicts, x_at({{0, NaN}})), (std::vector<std::string>{"0ns=true"}));
}

// A window of NaN alone folds to NaN, as in the operators; the identity is for no step.
TEST(NaiveEvaluator, AWindowOfNaNGivesNaN) {
  struct Case {
    const char* formula;
    std::vector<Step<double>> steps;
    std::vector<std::string> outputs;
  };
  const std::vector<Case> cases = {
      {"F[0, 1](x > 0)", x_at({{0, NaN}, {0.5, NaN}, {1, NaN}}), {"", "", "0ns=NaN"}},
      {"G[0, 1](x > 0)", x_at({{0, NaN}, {0.5, NaN}, {1, NaN}}), {"", "", "0ns=NaN"}},
      {"(x > 0) U[0, 0] (y > 0)", {sample("x", NaN, 0), sample("y", NaN, 0)}, {"", "0ns=NaN"}},
      {"(x > 0) U[0, 1] (x > 0)", x_at({{0, NaN}, {1, NaN}}), {"", "0ns=NaN"}},
  };
  for (const Case& c : cases) {
    StlFormula<double> root = naive<double>(c.formula);
    EXPECT_EQ(outputs_of(root, c.steps), c.outputs) << c.formula;
  }
}

TEST(NaiveEvaluator, PrunesToTheTemporalDepth) {
  StlFormula<double> root = naive<double>("F[0, 2](x > 0)");
  EXPECT_EQ(root.total_size(), 96U + 48 + 48);
  outputs_of(root, x_at({{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}));
  // After the step at 7s only the steps from 5s on remain.
  const std::size_t pruned = root.total_size();
  outputs_of(root, x_at({{8, 1}, {9, 1}, {10, 1}, {11, 1}}));
  EXPECT_EQ(root.total_size(), pruned);
  root.reset();
  EXPECT_EQ(root.total_size(), pruned);
  EXPECT_EQ(outputs_of(root, x_at({{0, 1}, {1, 1}, {2, 5}})),
            (std::vector<std::string>{"", "", "0ns=5.0"}));
}

// Steps pruned before a reset withhold nothing after it.
TEST(NaiveEvaluator, ResetForgetsThePrunedSteps) {
  StlFormula<double> root = naive<double>("x > 0");
  outputs_of(root, {sample("x", 1, 5), sample("y", 0, 6)});
  root.reset();
  EXPECT_EQ(outputs_of(root, {sample("x", 1, 1), sample("y", 0, 1.5), sample("x", 2, 1.5)}),
            (std::vector<std::string>{"1s=1.0", "", "1.5s=2.0"}));
}

TEST(NaiveEvaluator, AStepBeforeTheTemporalDepthIsStoredOnly) {
  StlFormula<double> root = naive<double>("F[0, 5](x > 0)");
  EXPECT_EQ(outputs_of(root, x_at({{2, 4}, {4.5, 1}, {5, 2}})),
            (std::vector<std::string>{"", "", "0ns=4.0"}));
}

TEST(NaiveEvaluator, TreeQueries) {
  const StlFormula<double> root = naive<double>("x > 1 -> G[1, 2](y < 2 U[0, 0.5] !z > 3)");
  std::string text;
  root.write_text(text);
  EXPECT_EQ(text, "(x > 1) → (G[1, 2]((y < 2) U[0, 0.5] (¬(z > 3))))");
  EXPECT_EQ(root.get_max_lookahead(), duration_from_secs(2.5));
  EXPECT_EQ(root.reach(), std::pair(duration_from_secs(2.5), duration_from_secs(2.5)));
  EXPECT_EQ(root.known_through(), std::nullopt);
  EXPECT_EQ(root.total_size(), 96U + 48 * 7);
  StlFormula<double> copy = root;
  EXPECT_EQ(copy.get_signal_identifiers(), (NameSet{intern("x"), intern("y"), intern("z")}));
  EXPECT_EQ(naive<double>("x > 0").total_size(), 144U);
}

TEST(NaiveEvaluator, CloneCarriesTheHistory) {
  StlFormula<double> root = naive<double>("F[0, 1](x > 0)");
  run(root, sample("x", 1, 0));
  const auto copy = root.clone();
  run(root, sample("x", 2, 1));
  EXPECT_EQ(run(*copy, sample("x", 3, 1)).at(0).value, 3.0);
}

TEST(NaiveEvaluator, DepthOverflowFailsEveryUpdate) {
  Duration huge = Duration::MAX;
  huge.nanos = 0;
  StlFormula<double> root(StlOperator(
      StlOperator::Eventually{std::make_unique<StlOperator>(StlOperator::Eventually{
                                  std::make_unique<StlOperator>(StlOperator::True{}), {}, huge}),
                              {},
                              huge}));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(failure_of([&] { run(root, sample("x", 1, i)); }), "overflow when adding durations");
  }
}

}  // namespace
}  // namespace tavrin
