/*
 * Checks how the monitor builder accepts or refuses a configuration. Each test chains setters on
 * `builder()`, ends with `build()`, and then reads either the error text of a refused result or
 * the settings and first outputs of a built monitor. The refusal texts are shared constants, so
 * the ordering test and the missing-value test compare against the same strings. Variable
 * comparisons and overflowing depths are read through `failure_of` rather than from the result's
 * `error()`.
 */
#include "monitor_builder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "monitor.hpp"
#include "monitor_test_support.hpp"
#include "test_support.hpp"

namespace tavrin {
namespace {

using enum Semantics;
using enum Algorithm;
using enum SignalInterpolation;

struct Refusal {
  Semantics semantics;
  Algorithm algorithm;
  SignalInterpolation interpolation;
  const char* message;
};

const std::string LINEAR_NAIVE =
    "Linear signal interpolation is not supported by the Naive algorithm.";
// The texts are compared character for character with `build()`'s error, so every difference in
// punctuation between these messages counts.
const std::string LINEAR_ROSI =
    "Linear signal interpolation is not supported for RobustnessInterval. Use a qualitative "
    "semantics for linear interpolation or ZeroOrderHold otherwise";
const std::string LINEAR_QUANTITATIVE =
    "Linear signal interpolation is not supported for DelayedQuantitative. Use a qualitative "
    "semantics for linear interpolation or ZeroOrderHold otherwise.";
const std::string NAIVE_FORM = "Naive algorithm does not support RoSI/Eager evaluation";
const std::string NO_INITIAL_VALUE =
    "Every signal of a formula over more than one signal must be given an initial value: use "
    "initialize_signal, initialize_signals, or initialize_signals_to_zero.";

// Each configuration is refused with the message of the first check it fails, whatever the
// initial values: x and y have none here.
TEST(MonitorBuilder, RefusesConfigurationsInOrder) {
  // The table pins the order of the checks. RobustnessInterval+Naive+Linear fails three checks but
  // gets LINEAR_ROSI, and DelayedQuantitative+Naive+Linear gets LINEAR_QUANTITATIVE, so the
  // linear-per-semantics checks come before the linear-Naive check. EagerQualitative+Naive+Linear
  // gets LINEAR_NAIVE rather than NAIVE_FORM, so the Naive-linear check comes before the
  // Naive-form check. Only configurations passing all of these reach NO_INITIAL_VALUE.
  const std::vector<std::pair<std::tuple<Semantics, Algorithm, SignalInterpolation>, std::string>>
      cases = {
          {{DelayedQualitative, Naive, Linear}, LINEAR_NAIVE},
          {{EagerQualitative, Naive, Linear}, LINEAR_NAIVE},
          {{RobustnessInterval, Incremental, Linear}, LINEAR_ROSI},
          {{RobustnessInterval, Naive, Linear}, LINEAR_ROSI},
          {{DelayedQuantitative, Incremental, Linear}, LINEAR_QUANTITATIVE},
          {{DelayedQuantitative, Naive, Linear}, LINEAR_QUANTITATIVE},
          {{RobustnessInterval, Naive, ZeroOrderHold}, NAIVE_FORM},
          {{EagerQualitative, Naive, ZeroOrderHold}, NAIVE_FORM},
          {{DelayedQualitative, Incremental, Linear}, NO_INITIAL_VALUE},
          {{EagerQualitative, Incremental, Linear}, NO_INITIAL_VALUE},
          {{DelayedQuantitative, Naive, ZeroOrderHold}, NO_INITIAL_VALUE},
          {{DelayedQualitative, Naive, ZeroOrderHold}, NO_INITIAL_VALUE},
          {{RobustnessInterval, Incremental, ZeroOrderHold}, NO_INITIAL_VALUE},
          {{EagerQualitative, Incremental, ZeroOrderHold}, NO_INITIAL_VALUE},
  };
  for (const auto& [configuration, message] : cases) {
    const auto [semantics, algorithm, interpolation] = configuration;
    // The formula reads both x and y and no initial value is given, so every configuration that
    // passes the earlier checks must end on NO_INITIAL_VALUE.
    auto built = StlMonitor<bool>::builder()
                     .formula(parsed("x > 0 && !(y < 1)"))
                     .semantics(semantics)
                     .algorithm(algorithm)
                     .signal_interpolation(interpolation)
                     .build();
    // An unexpected success stops the test here, because `error()` would then be read from a built
    // monitor.
    ASSERT_FALSE(built) << text_of(semantics) << " " << text_of(algorithm);
    EXPECT_EQ(built.error(), message) << text_of(semantics) << " " << text_of(algorithm);
  }
}

TEST(MonitorBuilder, RefusesAMissingFormula) {
  auto built = StlMonitor<double>::builder().build();
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "Formula definition is required");
}

TEST(MonitorBuilder, DefaultsAreDelayedQuantitativeIncrementalZeroOrderHold) {
  auto built = StlMonitor<double>::builder().formula(parsed("x > 0")).build();
  ASSERT_TRUE(built);
  EXPECT_EQ(built->semantics(), DelayedQuantitative);
  EXPECT_EQ(built->algorithm(), Incremental);
  EXPECT_EQ(built->signal_interpolation(), ZeroOrderHold);
  // No step has been processed yet, so no start time has been fixed.
  EXPECT_EQ(built->start_time(), std::nullopt);
}

TEST(MonitorBuilder, OptionTextsAreTheirNames) {
  EXPECT_EQ(text_of(RobustnessInterval), "RobustnessInterval");
  EXPECT_EQ(text_of(DelayedQuantitative), "DelayedQuantitative");
  EXPECT_EQ(text_of(DelayedQualitative), "DelayedQualitative");
  EXPECT_EQ(text_of(EagerQualitative), "EagerQualitative");
  EXPECT_EQ(text_of(Naive), "Naive");
  EXPECT_EQ(text_of(Incremental), "Incremental");
  EXPECT_EQ(text_of(ZeroOrderHold), "ZeroOrderHold");
  EXPECT_EQ(text_of(Linear), "Linear");
}

// Which initial values reach the synchronizer, and so whether the monitor starts at 0.
TEST(MonitorBuilder, InitialValuesOnlyForFormulasOverTwoSignals) {
  // `values` goes to `initialize_signals` and `zero_fill` adds `initialize_signals_to_zero`.
  // `released` lists, as name=value, the evaluations stamped at time 0 after one x sample at 1s.
  struct Case {
    const char* formula;
    Algorithm algorithm;
    std::vector<std::pair<Name, double>> values;
    bool zero_fill;
    std::vector<std::string> released;  // empty: no initial values, no start time
  };
  const Name x = intern("x"), y = intern("y"), z = intern("z");
  // Single-signal formulas, including `x > $lim` (where lim is a variable), and `true` release
  // nothing, even with values or zero fill. Two-signal formulas release one entry per given
  // signal, z included. A repeated name keeps its last value: y=7 wins over y=1. Zero fill
  // supplies the signals that have no value, as y=0.
  const std::vector<Case> cases = {
      {"x > 0", Incremental, {{x, 1}, {y, 2}}, false, {}},
      {"x > $lim", Incremental, {}, false, {}},
      {"true", Incremental, {{x, 1}, {y, 2}}, true, {}},
      {"x > 0 && y > 0", Naive, {{x, 1}}, true, {"x=1", "y=0"}},
      {"x > 0 -> y > 0", Incremental, {{x, 1}}, true, {"x=1", "y=0"}},
      {"x > $lim || y > 0", Incremental, {}, true, {"x=0", "y=0"}},
      {"x > 0 && y > 0", Naive, {{x, 1}, {y, 2}, {z, 3}}, false, {"x=1", "y=2", "z=3"}},
      {"x > 0 && y > 0", Naive, {{y, 1}, {x, 5}, {y, 7}}, false, {"x=5", "y=7"}},
  };
  Variables variables;
  variables.set("lim", 0);
  for (const Case& c : cases) {
    auto builder = StlMonitor<double>::builder()
                       .formula(parsed(c.formula))
                       .algorithm(c.algorithm)
                       .variables(variables)
                       .initialize_signals(c.values);
    // The zero fill is applied to the moved builder and assigned back, so the builder passed to
    // `build()` carries it.
    if (c.zero_fill) builder = std::move(builder).initialize_signals_to_zero();
    auto built = std::move(builder).build();
    ASSERT_TRUE(built) << c.formula;
    std::vector<std::string> released;
    const MonitorOutput<double> output = built->process_step(sample("x", 0.5, 1));
    for (const auto& result : output.evaluations) {
      // The only sample is at 1s, so anything stamped 0 must come from released initial values.
      if (result.sync_step.timestamp != Duration{}) continue;
      released.push_back(std::string(result.sync_step.signal.view()) + "=" +
                         std::to_string(static_cast<int>(result.sync_step.value)));
    }
    EXPECT_EQ(released, c.released) << c.formula;
    // With released values the monitor starts at 0; otherwise it starts at the first sample, 1s.
    EXPECT_EQ(built->start_time(), c.released.empty() ? duration_from_secs(1) : Duration{})
        << c.formula;
  }
}

// y has no value and zero fill is not requested, so the two-signal formula is refused.
TEST(MonitorBuilder, MissingInitialValueNeedsZeroFill) {
  auto refused = StlMonitor<double>::builder()
                     .formula(parsed("x > 0 && y > 0"))
                     .initialize_signal(intern("x"), 1)
                     .build();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), NO_INITIAL_VALUE);
}

// The second formula and the second semantics replace the first ones; the root's text shows only y
// < 2.
TEST(MonitorBuilder, LaterSettingsReplaceEarlierOnes) {
  auto built = StlMonitor<double>::builder()
                   .formula(parsed("x > 0"))
                   .formula(parsed("y < 2"))
                   .semantics(DelayedQualitative)
                   .semantics(DelayedQuantitative)
                   .build();
  ASSERT_TRUE(built);
  std::string text;
  built->root_operator().write_text(text);
  EXPECT_EQ(text, "y < 2");
}

TEST(MonitorBuilder, NaiveRefusesVariableComparisonsBeforeTheInitialValueCheck) {
  // `y > 0 && x < $lim` reads two signals with no initial values, yet it gets the variable
  // message, so that check runs first. No variables are set here.
  for (const char* formula : {"x > $lim", "x > lim", "y > 0 && x < $lim"}) {
    EXPECT_EQ(
        failure_of([&] {
          (void)StlMonitor<double>::builder().formula(parsed(formula)).algorithm(Naive).build();
        }),
        "Variable predicates are not supported in the naive algorithm. Use "
        "Algorithm::Incremental instead.")
        << formula;
  }
}

// Adding the inner window end to the outer one exceeds what a Duration holds, so working out the
// tree's depth fails under both algorithms.
TEST(MonitorBuilder, BothAlgorithmsRefuseATemporalDepthThatOverflows) {
  for (const Algorithm algorithm : {Incremental, Naive}) {
    EXPECT_EQ(failure_of([&] {
                (void)StlMonitor<double>::builder()
                    .formula(parsed("F[0, 18000000000000000000](x > 0 && "
                                    "F[0, 1000000000000000000](x > 1))"))
                    .algorithm(algorithm)
                    .build();
              }),
              "overflow when adding durations")
        << text_of(algorithm);
  }
}

}  // namespace
}  // namespace tavrin
