/*
 * Tests the atomic operator Atomic<Y> for boolean, float and RobustnessInterval outputs, feeding
 * it one sample at a time through run and comparing its steps as Out records. It covers the
 * robustness each predicate gives and the steps interpolated where a comparison changes between
 * two samples. It also covers variables read at each sample, failures that leave the state
 * unchanged, the text form, the small query methods and clone.
 */
#include "operators/atomic_operators.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace tavrin {
namespace {

Duration ns(std::uint64_t n) { return Duration::from_nanos(n); }

Step<double> sample(double value, Duration at, const char* signal = "x") {
  return {intern(signal), value, at};
}

Predicate greater(double threshold, const char* signal = "x") {
  return {Predicate::GreaterThan{intern(signal), threshold}};
}
Predicate less(double threshold) { return {Predicate::LessThan{intern("x"), threshold}}; }
Predicate greater_var(const char* variable, const Variables& variables) {
  return {Predicate::GreaterThanVar{intern("x"), intern(variable), variables}};
}
Predicate less_var(const char* variable, const Variables& variables) {
  return {Predicate::LessThanVar{intern("x"), intern(variable), variables}};
}

// An output as the tests compare it: float values by their bits, so that -0 differs from 0,
// with every NaN alike.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(std::isnan(x) ? NaN : x); }

// A scalar output puts its value in both bounds, so a float, a boolean (as 1 or 0) and an interval
// with equal bounds compare alike.
struct Out {
  Duration at;
  std::uint64_t lo_bits;
  std::uint64_t hi_bits;
  friend bool operator==(const Out&, const Out&) = default;
};

Out out(Duration at, double value) { return {at, bits(value), bits(value)}; }
Out out(Duration at, bool value) { return out(at, value ? 1.0 : 0.0); }

void PrintTo(const Out& o, std::ostream* os) {
  PrintTo(o.at, os);
  *os << ": " << std::bit_cast<double>(o.lo_bits) << ", " << std::bit_cast<double>(o.hi_bits);
}

template <class Y>
std::vector<Out> outputs_of(const std::vector<Step<Y>>& steps) {
  std::vector<Out> outs;
  for (const Step<Y>& s : steps) {
    EXPECT_EQ(s.signal, "output");
    EXPECT_EQ(s.valid_until, Duration::MAX);
    if constexpr (std::is_same_v<Y, RobustnessInterval>) {
      outs.push_back({s.timestamp, bits(s.value.lo), bits(s.value.hi)});
    } else {
      outs.push_back(out(s.timestamp, s.value));
    }
  }
  return outs;
}

template <class Y>
std::vector<Out> feed(Atomic<Y>& atomic, const Step<double>& step) {
  return outputs_of(run(atomic, step));
}

// One sample through all three value kinds, which must agree on r(x) and holds(x).
struct KindCase {
  const char* name;
  Predicate predicate;
  double x;
  double robustness;
  bool holds;
};

// Each case is checked on all three kinds. A strict greater-than at the threshold gives robustness
// 0 and false, and INF against INF gives NaN. With v = 3, both 5 > $v and 1 < $v give 2. True and
// False give INF and -INF whatever x is, even NaN.
TEST(Atomic, EveryValueKindAgreesOnASample) {
  Variables variables;
  variables.set("v", 3.0);
  const KindCase cases[] = {
      {"at the threshold", greater(1.0), 1.0, 0.0, false},
      {"NaN", greater(1.0), NaN, NaN, false},
      {"NaN below", less(1.0), NaN, NaN, false},
      {"below", less(1.0), 0.5, 0.5, true},
      {"above infinite threshold", greater(INF), INF, NaN, false},
      {"variable above", greater_var("v", variables), 5.0, 2.0, true},
      {"variable below", less_var("v", variables), 1.0, 2.0, true},
      {"True", {Predicate::True{}}, NaN, INF, true},
      {"False", {Predicate::False{}}, 7.0, -INF, false},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Step<double> s = sample(c.x, sec(2));
    Atomic<double> quantitative(c.predicate, false);
    Atomic<bool> qualitative(c.predicate, false);
    Atomic<RobustnessInterval> interval(c.predicate, false);
    EXPECT_EQ(feed(quantitative, s), std::vector<Out>{out(sec(2), c.robustness)});
    EXPECT_EQ(feed(qualitative, s), std::vector<Out>{out(sec(2), c.holds)});
    EXPECT_EQ(feed(interval, s), std::vector<Out>{out(sec(2), c.robustness)});
  }
}

// A run of samples (or resets) through one boolean comparison, with the outputs of each.
struct Event {
  double x;
  Duration at;
  std::vector<Out> outputs;
  const char* signal = "x";
  bool reset_before = false;
};

struct RunCase {
  const char* name;
  Predicate predicate;
  bool interpolate;
  std::vector<Event> events;
};

class Run : public testing::TestWithParam<RunCase> {};

// Each event may reset first, then feeds one sample and expects exactly its listed outputs.
TEST_P(Run, GivesTheStepsOfEachSample) {
  const RunCase& c = GetParam();
  Atomic<bool> atomic(c.predicate, c.interpolate);
  for (const Event& e : c.events) {
    if (e.reset_before) atomic.reset();
    EXPECT_EQ(feed(atomic, sample(e.x, e.at, e.signal)), e.outputs) << e.x << " at " << e.at.secs;
  }
}

// Where the straight line between two samples meets the threshold, a change to false is placed at
// that point and a change to true one nanosecond later, as the strict comparison fails on the
// threshold itself; a step landing on the new sample's time is not repeated. So 0 at 0 s then 2 at
// 1 s gives true at 0.500000001 s, and 1 at 3 s then 3 at 4 s gives true at 3 s + 1 ns. NaN or
// infinite samples, other signals' samples and a preceding reset add no such step.
INSTANTIATE_TEST_SUITE_P(
    Cases, Run,
    testing::Values(
        RunCase{"WorkedExample",
                greater(1.0),
                true,
                {{0.0, sec(0), {out(sec(0), false)}},
                 {2.0, sec(1), {out(Duration{0, 500'000'001}, true), out(sec(1), true)}},
                 {0.0, sec(2), {out(sec(1.5), false), out(sec(2), false)}},
                 {1.0, sec(3), {out(sec(3), false)}},
                 {3.0, sec(4), {out(Duration{3, 1}, true), out(sec(4), true)}}}},
        RunCase{"WithoutInterpolationNoExtraSteps",
                greater(1.0),
                false,
                {{0.0, sec(0), {out(sec(0), false)}}, {2.0, sec(1), {out(sec(1), true)}}}},
        RunCase{"SameSideGivesNoExtraStep",
                greater(1.0),
                true,
                {{0.0, sec(0), {out(sec(0), false)}},
                 {0.0, sec(1), {out(sec(1), false)}},
                 {2.0, sec(2), {out(Duration{1, 500'000'001}, true), out(sec(2), true)}}}},
        RunCase{"LessThanBecomingTrueWaitsOneNanosecond",
                less(1.0),
                true,
                {{2.0, sec(0), {out(sec(0), false)}},
                 {0.0, sec(1), {out(Duration{0, 500'000'001}, true), out(sec(1), true)}}}},
        RunCase{"UpwardCrossingOneNanosecondBeforeTheSample",
                greater(1.0),
                true,
                {{0.0, sec(0), {out(sec(0), false)}}, {2.0, ns(2), {out(ns(2), true)}}}},
        RunCase{"UpwardCrossingRoundedOntoTheFirstSample",
                greater(1.0),
                true,
                {{0.0, sec(0), {out(sec(0), false)}}, {2.0, ns(1), {out(ns(1), true)}}}},
        RunCase{"DownwardCrossingAtTheCrossingItself",
                greater(1.0),
                true,
                {{2.0, sec(0), {out(sec(0), true)}},
                 {0.0, ns(2), {out(ns(1), false), out(ns(2), false)}}}},
        RunCase{"AtThresholdThenAbove",
                greater(1.0),
                true,
                {{1.0, sec(3), {out(sec(3), false)}},
                 {3.0, sec(4), {out(Duration{3, 1}, true), out(sec(4), true)}}}},
        RunCase{"AtThresholdThenAboveOneNanosecondLater",
                greater(1.0),
                true,
                {{1.0, sec(3), {out(sec(3), false)}},
                 {3.0, Duration{3, 1}, {out(Duration{3, 1}, true)}}}},
        RunCase{"AtThresholdThenBelow",
                greater(1.0),
                true,
                {{1.0, sec(3), {out(sec(3), false)}}, {0.0, sec(4), {out(sec(4), false)}}}},
        RunCase{"AtThresholdTwice",
                greater(1.0),
                true,
                {{1.0, sec(3), {out(sec(3), false)}},
                 {1.0, sec(4), {out(sec(4), false)}},
                 {0.0, sec(5), {out(sec(5), false)}}}},
        RunCase{"NaNSampleGivesNoCrossing",
                greater(1.0),
                true,
                {{0.0, sec(0), {out(sec(0), false)}},
                 {NaN, sec(1), {out(sec(1), false)}},
                 {2.0, sec(2), {out(sec(2), true)}},
                 {NaN, sec(3), {out(sec(3), false)}}}},
        RunCase{"InfiniteSamplesGiveNoCrossing",
                greater(1.0),
                true,
                {{-INF, sec(0), {out(sec(0), false)}},
                 {2.0, sec(1), {out(sec(1), true)}},
                 {0.0, sec(2), {out(sec(1.5), false), out(sec(2), false)}},
                 {INF, sec(3), {out(sec(3), true)}}}},
        RunCase{"OtherSignalsAreIgnored",
                greater(1.0),
                true,
                {{0.0, sec(0), {out(sec(0), false)}},
                 {5.0, sec(0.5), {}, "y"},
                 {2.0, sec(1), {out(Duration{0, 500'000'001}, true), out(sec(1), true)}}}},
        RunCase{"FirstSampleAfterResetHasNoPast",
                greater(1.0),
                true,
                {{0.0, sec(0), {out(sec(0), false)}},
                 {2.0, sec(1), {out(sec(1), true)}, "x", true},
                 {1.0, sec(2), {out(sec(2), false)}},
                 {2.0, sec(3), {out(Duration{2, 1}, true), out(sec(3), true)}},
                 {1.0, sec(4), {out(sec(4), false)}},
                 {2.0, sec(5), {out(sec(5), true)}, "x", true}}},
        RunCase{"TrueAnswersEverySignal",
                {Predicate::True{}},
                true,
                {{0.0, sec(0), {out(sec(0), true)}, "x"},
                 {NaN, sec(1), {out(sec(1), true)}, "y"},
                 {-INF, sec(0.5), {out(sec(0.5), true)}, "z"}}},
        RunCase{"FalseAnswersEverySignal",
                {Predicate::False{}},
                false,
                {{0.0, sec(1), {out(sec(1), false)}, "y"}}}),
    [](const auto& test) { return std::string(test.param.name); });

// The interpolated step carries the later sample's robustness, 2 - 1 = 1, not the 0 at the
// crossing itself.
TEST(Atomic, FloatCrossingCarriesTheNewRobustness) {
  Atomic<double> atomic(greater(1.0), true);
  EXPECT_EQ(feed(atomic, sample(0.0, sec(0))), std::vector<Out>{out(sec(0), -1.0)});
  EXPECT_EQ(feed(atomic, sample(2.0, sec(1))),
            (std::vector<Out>{out(Duration{0, 500'000'001}, 1.0), out(sec(1), 1.0)}));
}

// The variable is read as each sample arrives: 5 < 3 is false, and after v becomes 10 the same 5
// gives true.
TEST(Atomic, ReadsTheVariableAtEverySample) {
  Variables variables;
  variables.set("v", 3.0);
  Atomic<bool> atomic(less_var("v", variables), false);
  EXPECT_EQ(feed(atomic, sample(5.0, sec(1))), std::vector<Out>{out(sec(1), false)});
  variables.set("v", 10.0);
  EXPECT_EQ(feed(atomic, sample(5.0, sec(2))), std::vector<Out>{out(sec(2), true)});
}

// The previous sample is kept as its value, not its verdict, and both samples are judged by the
// variable at the new sample.
TEST(Atomic, CrossingJudgesBothSamplesByTheCurrentVariable) {
  Variables variables;
  variables.set("v", 10.0);
  Atomic<bool> unchanged(less_var("v", variables), true);
  EXPECT_EQ(feed(unchanged, sample(5.0, sec(0))), std::vector<Out>{out(sec(0), true)});
  variables.set("v", 3.0);
  // 5 and 4 are both above 3: no crossing, although 5 was below 10 when it came.
  EXPECT_EQ(feed(unchanged, sample(4.0, sec(1))), std::vector<Out>{out(sec(1), false)});

  variables.set("v", 10.0);
  Atomic<bool> crossing(less_var("v", variables), true);
  EXPECT_EQ(feed(crossing, sample(5.0, sec(0))), std::vector<Out>{out(sec(0), true)});
  // With v = 4.5, 5 is above and 4 below, so the line from 5 to 4 meets 4.5 halfway, at 0.5 s, and
  // true starts a nanosecond later.
  variables.set("v", 4.5);
  EXPECT_EQ(feed(crossing, sample(4.0, sec(1))),
            (std::vector<Out>{out(Duration{0, 500'000'001}, true), out(sec(1), true)}));
}

TEST(Atomic, MissingVariableFailsAndLeavesTheStateUnchanged) {
  Variables variables;
  variables.set("limit", 1.0);
  Atomic<bool> atomic(greater_var("limit", variables), true);
  EXPECT_EQ(feed(atomic, sample(0.0, sec(0))), std::vector<Out>{out(sec(0), false)});

  variables.clear();
  // The lookup fails while the variable is missing, and the failed call keeps the sample at 0 s as
  // the previous one.
  EXPECT_EQ(failure_of([&] { run(atomic, sample(2.0, sec(1))); }),
            "Variable 'limit' not found in context");
  // A sample of another signal does not need the variable.
  EXPECT_TRUE(run(atomic, sample(2.0, sec(1), "y")).empty());

  // With the variable back, 0 at 0 s and 2 at 2 s meet 1 at 1 s, so true comes at 1 s + 1 ns.
  variables.set("limit", 1.0);
  // Still interpolating from the sample at 0 s.
  EXPECT_EQ(feed(atomic, sample(2.0, sec(2))),
            (std::vector<Out>{out(Duration{1, 1}, true), out(sec(2), true)}));
}

// The previous sample lies on the threshold at Duration::MAX and the next one is above it, so the
// step one nanosecond after the previous sample would pass Duration::MAX and run fails. Failing
// the same way twice shows the failed call kept the state.
TEST(Atomic, OverflowOfTheNanosecondAfterFailsAndLeavesTheStateUnchanged) {
  Atomic<bool> atomic(greater(1.0), true);
  feed(atomic, sample(1.0, Duration::MAX));
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(failure_of([&] { run(atomic, sample(3.0, sec(1))); }),
              "overflow when adding durations");
  }
}

// Only a point strictly between the two times counts. Times out of order, equal values, a
// threshold outside the values and NaN give none, while 0 at 1 s to 2 at 3 s meets 1 at 2 s.
TEST(CrossingTime, IsStrictlyBetweenTheSamples) {
  EXPECT_EQ(crossing_time(sec(1), sec(3), 0.0, 2.0, 1.0), sec(2));
  EXPECT_EQ(crossing_time(sec(3), sec(1), 0.0, 2.0, 1.0), std::nullopt);
  EXPECT_EQ(crossing_time(sec(1), sec(3), 2.0, 2.0, 1.0), std::nullopt);
  EXPECT_EQ(crossing_time(sec(1), sec(3), 0.0, 2.0, 5.0), std::nullopt);   // clamped to t1
  EXPECT_EQ(crossing_time(sec(1), sec(3), 0.0, 2.0, -5.0), std::nullopt);  // clamped to t0
  EXPECT_EQ(crossing_time(sec(1), sec(3), 0.0, 2.0, NaN), std::nullopt);
  // An offset too large to be a duration is no crossing, not a failure.
  EXPECT_EQ(crossing_time(Duration{}, Duration::MAX, 0.0, 1.0, 1.0), std::nullopt);
  // Halfway across the whole Duration range, the offset still fits, unlike at its far end.
  EXPECT_EQ(crossing_time(Duration{}, Duration::MAX, 0.0, 1.0, 0.5),
            Duration::from_secs(9'223'372'036'854'775'808ull));
}

// Thresholds use the plain float form, so -0.0 prints as -0; a variable appears as $ and its name,
// and the table need not hold it.
TEST(Atomic, TextForms) {
  Variables variables;
  struct Case {
    Predicate predicate;
    const char* text;
  };
  for (const Case& c : {
           Case{greater(1.0), "x > 1"},
           Case{{Predicate::LessThan{intern("speed"), 2.5}}, "speed < 2.5"},
           Case{{Predicate::GreaterThanVar{intern("speed"), intern("limit"), variables}},
                "speed > $limit"},
           Case{less_var("v", variables), "x < $v"},
           Case{greater(-0.0), "x > -0"},
           Case{{Predicate::True{}}, "True"},
           Case{{Predicate::False{}}, "False"},
       }) {
    std::string text;
    Atomic<RobustnessInterval>(c.predicate, false).write_text(text);
    EXPECT_EQ(text, c.text);
  }
}

// A comparison reports its one signal and a constant reports none; both leaves look no time ahead,
// reach no time around them and report no known-through time.
TEST(Atomic, SmallSlots) {
  Variables variables;
  Atomic<double> comparison(greater_var("limit", variables), true);
  Atomic<bool> constant({Predicate::True{}}, false);

  EXPECT_EQ(comparison.get_signal_identifiers(), NameSet{intern("x")});
  EXPECT_TRUE(constant.get_signal_identifiers().empty());
  auto expect_leaf_slots = [](const auto& op) {
    EXPECT_EQ(op.get_max_lookahead(), Duration{});
    EXPECT_EQ(op.reach(), (std::pair<Duration, Duration>{}));
    EXPECT_EQ(op.known_through(), std::nullopt);
    EXPECT_EQ(op.total_size(), 80u);
  };
  expect_leaf_slots(comparison);
  expect_leaf_slots(constant);
}

// The clone keeps the sample at 0 s that reset removes from the original, and it reads the same
// Variables table, so the later limit 1.5 applies to it. The line from 0 to 2 meets 1.5 at 0.75 s,
// and true follows a nanosecond later.
TEST(Atomic, CloneCopiesTheStateAndSharesTheVariables) {
  Variables variables;
  variables.set("limit", 1.0);
  Atomic<bool> original(greater_var("limit", variables), true);
  feed(original, sample(0.0, sec(0)));
  const std::unique_ptr<StlOperatorTrait<bool>> copy = original.clone();
  original.reset();

  variables.set("limit", 1.5);
  EXPECT_EQ(outputs_of(run(*copy, sample(2.0, sec(1)))),
            (std::vector<Out>{out(Duration{0, 750'000'001}, true), out(sec(1), true)}));
  EXPECT_EQ(feed(original, sample(2.0, sec(1))), std::vector<Out>{out(sec(1), true)});
}

}  // namespace
}  // namespace tavrin
