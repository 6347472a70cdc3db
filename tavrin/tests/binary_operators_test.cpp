#include "operators/binary_operators.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "operators/atomic_operators.hpp"
#include "operators/not_operator.hpp"
#include "scripted_operator.hpp"
#include "test_support.hpp"
#include "variables.hpp"

namespace tavrin {
namespace {

using Interval = RobustnessInterval;

template <class Y>
using Script = std::vector<ScriptedTurn<Y>>;

template <class Y>
OperatorPtr<Y> scripted(Script<Y> script, Duration lookahead = {}) {
  return std::make_unique<ScriptedOperator<Y>>(std::move(script), NameSet{}, lookahead);
}

OperatorPtr<double> greater_than(const char* signal, double threshold) {
  return std::make_unique<Atomic<double>>(
      Predicate{Predicate::GreaterThan{intern(signal), threshold}}, false);
}

// A value of each kind by its robustness; booleans hold where it is positive.
template <class Y>
Y of(double robustness) {
  return RobustnessSemantics<Y>::from_sample(robustness, robustness > 0);
}

// An output as the tests compare it: floats by their bits, so that -0 differs from 0, with
// every NaN alike.
struct Out {
  double at;
  std::uint64_t lo;
  std::uint64_t hi;
  friend bool operator==(const Out&, const Out&) = default;
};

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(std::isnan(x) ? NaN : x); }

Out out_of(const Step<double>& s) { return {to_secs(s.timestamp), bits(s.value), bits(s.value)}; }
Out out_of(const Step<bool>& s) { return {to_secs(s.timestamp), s.value, s.value}; }
Out out_of(const Step<Interval>& s) {
  return {to_secs(s.timestamp), bits(s.value.lo), bits(s.value.hi)};
}
template <class Y>
Out out_at(double at, Y value) {
  return out_of(Step<Y>{output_name(), value, sec(at)});
}

void PrintTo(const Out& o, std::ostream* os) {
  *os << "{" << o.at << ": " << std::bit_cast<double>(o.lo) << ", " << std::bit_cast<double>(o.hi)
      << "}";
}

Step<double> tick(double at = 0) { return {intern("tick"), 0.0, sec(at)}; }

template <class Y>
std::vector<Out> outs_of(const std::vector<Step<Y>>& steps) {
  std::vector<Out> outs;
  for (const Step<Y>& s : steps) {
    EXPECT_EQ(s.signal, "output");
    EXPECT_EQ(s.valid_until, Duration::MAX);
    outs.push_back(out_of(s));
  }
  return outs;
}

// The outputs of each update of `op`, whose scripted children ignore the step.
template <class Y>
std::vector<std::vector<Out>> drive(StlOperatorTrait<Y>& op, std::size_t updates) {
  std::vector<std::vector<Out>> all;
  for (std::size_t i = 0; i < updates; ++i) all.push_back(outs_of(run(op, tick())));
  return all;
}

template <class Y>
using Updates = std::vector<std::vector<Out>>;

// The outputs of each update and `known_through` after it.
template <class Y>
std::pair<Updates<Y>, std::vector<std::optional<Duration>>> drive_known(StlOperatorTrait<Y>& op,
                                                                        std::size_t updates) {
  std::pair<Updates<Y>, std::vector<std::optional<Duration>>> all;
  for (std::size_t i = 0; i < updates; ++i) {
    all.first.push_back(outs_of(run(op, tick())));
    all.second.push_back(op.known_through());
  }
  return all;
}

template <class Y>
class EveryKind : public ::testing::Test {};
using Kinds = ::testing::Types<double, bool, Interval>;
TYPED_TEST_SUITE(EveryKind, Kinds);

TYPED_TEST(EveryKind, DelayedEmitsATimeOnceBothOperandsAreKnownThere) {
  using Y = TypeParam;
  const Y a = of<Y>(1), b = of<Y>(-1), c = of<Y>(2), d = of<Y>(3);
  And<Y, false, false> op(scripted<Y>({{{{1, a}}}, {{{3, b}}}, {}, {}}),
                          scripted<Y>({{}, {}, {{{2, c}}}, {{{4, d}}}}));
  using S = RobustnessSemantics<Y>;
  EXPECT_EQ(drive<Y>(op, 4),
            (Updates<Y>{{}, {}, {out_at(2, S::and_(a, c))}, {out_at(3, S::and_(b, c))}}));
}

TYPED_TEST(EveryKind, DelayedTimeOfBothOperandsIsOneOutput) {
  using Y = TypeParam;
  Or<Y, false, false> op(scripted<Y>({{{{1, of<Y>(1)}, {2, of<Y>(-1)}}}}),
                         scripted<Y>({{{{2, of<Y>(-2)}}}}));
  EXPECT_EQ(drive<Y>(op, 1), (Updates<Y>{{out_at(2, of<Y>(-1))}}));
}

TYPED_TEST(EveryKind, NothingWhileOneOperandHasNeverSpoken) {
  using Y = TypeParam;
  Script<Y> busy;
  for (int i = 0; i < 20; ++i) busy.push_back({{{i, of<Y>(i)}}});
  And<Y, false, false> delayed(scripted<Y>(busy), scripted<Y>({}));
  And<Y, false, true> rosi(scripted<Y>(busy), scripted<Y>({}));
  EXPECT_EQ(drive<Y>(delayed, 20), Updates<Y>(20));
  EXPECT_EQ(drive<Y>(rosi, 20), Updates<Y>(20));
}

TEST(BinaryText, ConnectivesAndImplication) {
  auto less_than = [](const char* signal, double threshold) -> OperatorPtr<bool> {
    return std::make_unique<Atomic<bool>>(Predicate{Predicate::LessThan{intern(signal), threshold}},
                                          false);
  };
  auto more_than = [](const char* signal, double threshold) -> OperatorPtr<bool> {
    return std::make_unique<Atomic<bool>>(
        Predicate{Predicate::GreaterThan{intern(signal), threshold}}, false);
  };
  std::string text;
  And<bool, false, false>(more_than("x", 1), less_than("y", 2)).write_text(text);
  EXPECT_EQ(text, "(x > 1) ∧ (y < 2)");
  text.clear();
  Or<bool, true, false>(std::make_unique<Not<bool>>(more_than("x", 1)), less_than("y", 2))
      .write_text(text);
  EXPECT_EQ(text, "(¬(x > 1)) v (y < 2)");
}

TEST(BinaryRouting, StepOfAnUnreadSignalReachesNeitherChild) {
  auto child = [](const char* signal, double at) -> OperatorPtr<bool> {
    return std::make_unique<ScriptedOperator<bool>>(Script<bool>{{{{at, false}}}},
                                                    NameSet{intern(signal)});
  };
  And<bool, false, false> op(child("x", 1), child("y", 1));
  EXPECT_EQ(op.get_signal_identifiers(), (NameSet{intern("x"), intern("y")}));
  EXPECT_TRUE(run(op, {intern("z"), 0.0, sec(1)}).empty());
  EXPECT_TRUE(run(op, {intern("x"), 0.0, sec(1)}).empty());
  // Had the first step reached the right child, its only turn would be spent.
  EXPECT_EQ(outs_of(run(op, {intern("y"), 0.0, sec(1)})), (std::vector{out_at(1, false)}));
}

TEST(BinaryRouting, ConstantOperandTakesEveryStep) {
  And<double, false, false> op(
      std::make_unique<Atomic<double>>(Predicate{Predicate::True{}}, false), greater_than("x", 0));
  EXPECT_EQ(op.get_signal_identifiers(), NameSet{intern("x")});
  EXPECT_EQ(outs_of(run(op, {intern("x"), 2.0, sec(1)})), (std::vector{out_at(1, 2.0)}));
  EXPECT_TRUE(run(op, {intern("y"), 0.0, sec(2)}).empty());
  EXPECT_EQ(outs_of(run(op, {intern("x"), 5.0, sec(3)})),
            (std::vector{out_at(2, 2.0), out_at(3, 5.0)}));
}

TEST(BinaryCombination, NaNAndSignedZerosFollowTheAlgebra) {
  struct Case {
    bool conjunction;
    double left, right, expected;
  };
  for (const Case& c :
       {Case{true, NaN, 2.0, 2.0}, Case{true, 2.0, NaN, 2.0}, Case{false, NaN, -3.0, -3.0},
        Case{true, NaN, NaN, NaN}, Case{true, -0.0, 0.0, 0.0}, Case{true, 0.0, -0.0, -0.0},
        Case{false, -0.0, 0.0, 0.0}, Case{false, 0.0, -0.0, -0.0}}) {
    const Script<double> left{{{{1, c.left}}}}, right{{{{1, c.right}}}};
    std::vector<Step<double>> outputs;
    if (c.conjunction) {
      And<double, false, false> op(scripted(left), scripted(right));
      outputs = run(op, tick());
    } else {
      Or<double, false, false> op(scripted(left), scripted(right));
      outputs = run(op, tick());
    }
    EXPECT_EQ(outs_of(outputs), (std::vector{out_at(1, c.expected)}))
        << c.conjunction << " " << c.left << " " << c.right;
  }
}

// A failure in the right operand ends the update with the left side's part done; the
// operator goes on once the cause is gone.
TEST(BinaryFailure, FailingOperandEndsTheUpdateAndLeavesTheOperatorUsable) {
  Variables variables;
  And<double, false, false> op(
      greater_than("x", 0),
      std::make_unique<Atomic<double>>(
          Predicate{Predicate::GreaterThanVar{intern("x"), intern("limit"), variables}}, false));
  op.get_signal_identifiers();
  EXPECT_EQ(failure_of([&] { run(op, {intern("x"), 3.0, sec(1)}); }),
            "Variable 'limit' not found in context");
  variables.set("limit", 1.0);
  EXPECT_EQ(outs_of(run(op, {intern("x"), 4.0, sec(2)})), (std::vector{out_at(2, 3.0)}));
}

// A lookahead near the largest duration: the time it asks the RoSI form to wait for does not
// exist, and the update says so instead of wrapping round.
TEST(BinaryFailure, RosiLookaheadBeyondTheLargestDurationIsAnInternalFailure) {
  const Duration huge{Duration::MAX.secs - 1, 0};
  And<Interval, false, true> op(scripted<Interval>({{{{5, {0, 1}}}}}, huge),
                                scripted<Interval>({{{{5, {0, 1}}}}}));
  EXPECT_EQ(failure_of([&] { run(op, tick()); }), "overflow when adding durations");
}

TEST(BinarySmallSlots, LookaheadReachAndKnownThrough) {
  And<bool, false, false> delayed(scripted<bool>({}, sec(2)), scripted<bool>({}, sec(5)));
  EXPECT_EQ(delayed.get_max_lookahead(), sec(5));
  EXPECT_EQ(delayed.reach(), std::pair(sec(5), sec(5)));
  EXPECT_EQ(delayed.known_through(), std::nullopt);
  And<bool, false, true> rosi(scripted<bool>({}), scripted<bool>({}));
  EXPECT_EQ(rosi.known_through(), std::nullopt);
  Or<double, false, false> mixed(std::make_unique<Not<double>>(scripted<double>({}, sec(1))),
                                 scripted<double>({}));
  EXPECT_EQ(mixed.reach(), std::pair(sec(1), sec(1)));
}

TEST(BinarySmallSlots, TotalSizeCountsCachesSetsAndChildren) {
  And<double, false, false> op(greater_than("x", 0), greater_than("y", 0));
  const std::size_t fresh = 288 + 2 * 80 + 2 * 17 * capacity_of(NameSet{});
  EXPECT_EQ(op.total_size(), fresh);
  op.get_signal_identifiers();
  const std::size_t routed = op.total_size();
  EXPECT_GT(routed, fresh);
  run(op, {intern("x"), 1.0, sec(1)});
  EXPECT_EQ(op.total_size(), routed + 56 * 4);
  op.reset();
  EXPECT_EQ(op.total_size(), routed + 56 * 4);
}

// The same steps after reset give what a new operator gives, in every form; a clone goes on
// from where it was copied.
template <class Y, bool EAGER, bool ROSI>
void expect_reset_and_clone_behave() {
  auto build = [] {
    auto comparison = [](const char* signal, double threshold) -> OperatorPtr<Y> {
      return std::make_unique<Atomic<Y>>(
          Predicate{Predicate::GreaterThan{intern(signal), threshold}}, false);
    };
    auto op = std::make_unique<And<Y, EAGER, ROSI>>(
        comparison("x", 0),
        std::make_unique<Or<Y, EAGER, ROSI>>(comparison("y", 1), comparison("x", 2)));
    op->get_signal_identifiers();
    return op;
  };
  const std::vector<Step<double>> trace{{intern("x"), 1.0, sec(0)},   {intern("y"), 3.0, sec(0.5)},
                                        {intern("x"), -1.0, sec(1)},  {intern("x"), 3.0, sec(2)},
                                        {intern("y"), 0.0, sec(2.5)}, {intern("x"), 0.5, sec(3)},
                                        {intern("y"), 2.0, sec(4)}};
  auto feed = [&](StlOperatorTrait<Y>& op, std::size_t from, std::size_t to) {
    std::vector<Out> all;
    for (std::size_t i = from; i < to; ++i) {
      for (const Out& o : outs_of(run(op, trace[i]))) all.push_back(o);
    }
    return all;
  };
  auto fresh = build();
  const std::vector<Out> expected = feed(*fresh, 0, trace.size());
  EXPECT_FALSE(expected.empty());

  auto used = build();
  feed(*used, 0, 4);
  const std::unique_ptr<StlOperatorTrait<Y>> copy = used->clone();
  used->reset();
  EXPECT_EQ(feed(*used, 0, trace.size()), expected);

  auto reference = build();
  feed(*reference, 0, 4);
  EXPECT_EQ(feed(*copy, 4, trace.size()), feed(*reference, 4, trace.size()));
}

TYPED_TEST(EveryKind, ResetAndCloneInEveryForm) {
  expect_reset_and_clone_behave<TypeParam, false, false>();
  expect_reset_and_clone_behave<TypeParam, true, false>();
  expect_reset_and_clone_behave<TypeParam, false, true>();
}

// The eager tests run over every kind and both connectives: `deciding` decides the
// connective alone, `open` does not, and the connective of the two is `deciding`.
template <class Y, class Connective>
struct EagerCase {
  using Op = BinaryOperator<Y, true, false, Connective>;
  static Y deciding() {
    if constexpr (std::is_same_v<Connective, Conjunction>) {
      return RobustnessSemantics<Y>::eventually_identity();
    } else {
      return RobustnessSemantics<Y>::globally_identity();
    }
  }
  static Y open() { return of<Y>(std::is_same_v<Connective, Conjunction> ? 1 : -1); }
};

template <class T>
class EagerForm : public ::testing::Test {};
using EagerCases =
    ::testing::Types<EagerCase<double, Conjunction>, EagerCase<bool, Conjunction>,
                     EagerCase<Interval, Conjunction>, EagerCase<double, Disjunction>,
                     EagerCase<bool, Disjunction>, EagerCase<Interval, Disjunction>>;
TYPED_TEST_SUITE(EagerForm, EagerCases);

// Settled at 5; the left operand then decides 6 and 8 and leaves 9 open. When the right
// operand reaches 7 only 7 is new: 6 and 8 were emitted already, and 9 still waits for it.
TYPED_TEST(EagerForm, DecidedTimesGoAheadOnceAndTheRestWaits) {
  using C = TypeParam;
  using Y = decltype(C::deciding());
  const Y d = C::deciding(), o = C::open();
  typename C::Op op(scripted<Y>({{{{5, o}}}, {{{6, d}, {8, d}, {9, o}}}, {}, {}}),
                    scripted<Y>({{{{5, o}}}, {}, {{{7, o}}}, {{{9, o}}}}));
  const auto [outputs, known] = drive_known<Y>(op, 4);
  EXPECT_EQ(
      outputs,
      (Updates<Y>{{out_at(5, o)}, {out_at(6, d), out_at(8, d)}, {out_at(7, d)}, {out_at(9, o)}}));
  EXPECT_EQ(known, (std::vector<std::optional<Duration>>{sec(5), sec(5), sec(7), sec(9)}));
}

TYPED_TEST(EagerForm, BeforeTheOtherOperandSpeaksOnlyDecidedTimesGo) {
  using C = TypeParam;
  using Y = decltype(C::deciding());
  const Y d = C::deciding(), o = C::open();
  typename C::Op op(scripted<Y>({{{{1, d}, {2, d}, {3, o}, {4, d}}}}), scripted<Y>({}));
  EXPECT_EQ(outs_of(run(op, tick())), (std::vector{out_at(1, d), out_at(2, d)}));
  EXPECT_EQ(op.known_through(), Duration{});
}

// Settled at 5; the left operand then decides 6 and 8 and leaves 7 open: 8 goes at once, past
// 7, which comes when the right operand reaches it. 9, where only the right operand has spoken
// and decides nothing, waits.
TYPED_TEST(EagerForm, OnceBothHaveSpokenADecidedTimeGoesPastAnOpenOne) {
  using C = TypeParam;
  using Y = decltype(C::deciding());
  const Y d = C::deciding(), o = C::open();
  typename C::Op op(scripted<Y>({{{{5, o}}}, {{{6, d}, {7, o}, {8, d}}}, {}, {}}),
                    scripted<Y>({{{{5, o}}}, {}, {{{7, o}}}, {{{9, o}}}}));
  const auto [outputs, known] = drive_known<Y>(op, 4);
  EXPECT_EQ(outputs,
            (Updates<Y>{{out_at(5, o)}, {out_at(6, d), out_at(8, d)}, {out_at(7, o)}, {}}));
  EXPECT_EQ(known, (std::vector<std::optional<Duration>>{sec(5), sec(5), sec(7), sec(8)}));
}

// Known through 5, each operand's values final further: through 8 on the left, 7 on the right.
// 6 and 7 go with both values; 8 waits for the right operand. The values are final through 7,
// where both operands' are.
TYPED_TEST(EagerForm, ValuesAreFinalWhereBothOperandsValuesAre) {
  using C = TypeParam;
  using Y = decltype(C::deciding());
  const Y o = C::open();
  typename C::Op op(scripted<Y>({{{{5, o}}}, {{{6, o}, {8, o}}, sec(6), sec(8)}}),
                    scripted<Y>({{{{5, o}}}, {{{7, o}}, sec(5), sec(7)}}));
  EXPECT_EQ(outs_of(run(op, tick())), (std::vector{out_at(5, o)}));
  EXPECT_EQ(op.decided_through(), sec(5));
  EXPECT_EQ(outs_of(run(op, tick())), (std::vector{out_at(6, o), out_at(7, o)}));
  EXPECT_EQ(op.known_through(), sec(5));
  EXPECT_EQ(op.decided_through(), sec(7));
}

// The first output is the earliest time the connective gives: before it an open time still
// ends the walk, and the decided time after it waits until the right operand catches up.
TYPED_TEST(EagerForm, BeforeTheFirstOutputAnOpenTimeEndsTheWalk) {
  using C = TypeParam;
  using Y = decltype(C::deciding());
  const Y d = C::deciding(), o = C::open();
  typename C::Op op(scripted<Y>({{{{0.5, o}, {1, o}, {2, d}}}, {}}),
                    scripted<Y>({{{{0.25, o}}}, {{{1, o}}}}));
  EXPECT_EQ(outs_of(run(op, tick())), (std::vector<Out>{}));
  EXPECT_EQ(outs_of(run(op, tick())), (std::vector{out_at(0.5, o), out_at(1, o), out_at(2, d)}));
}

// At or before the earlier watermark a time needs both operands, decided or not.
TYPED_TEST(EagerForm, OneSidedTimeBelowBothWatermarksIsNotEmitted) {
  using C = TypeParam;
  using Y = decltype(C::deciding());
  const Y d = C::deciding(), o = C::open();
  typename C::Op op(scripted<Y>({{{{1, d}}}}), scripted<Y>({{{{2, o}}}}));
  EXPECT_TRUE(run(op, tick()).empty());
  EXPECT_EQ(op.known_through(), sec(1));
}

TEST(EagerNaN, DecidesNothing) {
  And<double, true, false> op(scripted<double>({{{{1, NaN}, {2, -INF}}}}), scripted<double>({}));
  EXPECT_TRUE(run(op, tick()).empty());
}

// An eager operand emits a time ahead of what it knows and later catches up without emitting
// it again. The connective must take the operand as known through what it now knows, or the
// time it could settle never comes.
TEST(EagerWatermark, FollowsAnOperandThatCatchesUpSilently) {
  And<bool, true, false> op(scripted<bool>({{{{2, false}}, Duration{}}, {{}, sec(2)}}),
                            scripted<bool>({{{{1, true}, {2, true}}}}));
  EXPECT_TRUE(run(op, tick()).empty());
  EXPECT_EQ(outs_of(run(op, tick())), (std::vector{out_at(2, false)}));
  EXPECT_EQ(op.known_through(), sec(2));
}

// x never above 0, each x sample ahead of y's: every time is first decided by x alone, then
// derived again from both. Those repeats settle it, so the record of early times stays short.
TEST(EagerPending, StaysShortWhenTheDecidingOperandAlwaysSpeaksFirst) {
  And<bool, true, false> op(
      std::make_unique<Atomic<bool>>(Predicate{Predicate::GreaterThan{intern("x"), 0}}, false),
      std::make_unique<Atomic<bool>>(Predicate{Predicate::GreaterThan{intern("y"), 0}}, false));
  op.get_signal_identifiers();
  std::vector<Out> outputs;
  std::size_t size_after_warm_up = 0;
  for (int i = 0; i < 10'000; ++i) {
    const double t = i * 0.001;
    for (const Out& o : outs_of(run(op, {intern("x"), -1.0, sec(t)}))) outputs.push_back(o);
    for (const Out& o : outs_of(run(op, {intern("y"), 1.0, sec(t)}))) outputs.push_back(o);
    if (i == 100) size_after_warm_up = op.total_size();
  }
  ASSERT_EQ(outputs.size(), 10'000U);
  for (int i = 0; i < 10'000; ++i) EXPECT_EQ(outputs[i], out_at(i * 0.001, false));
  EXPECT_EQ(op.total_size(), size_after_warm_up);
  EXPECT_EQ(op.known_through(), sec(9.999));
}

// A comparison-like left operand and a right operand whose value at t depends on its input up
// to t + 5: until the right watermark passes t + 5 its value there is taken as undetermined,
// whatever it sent; afterwards its cached value counts.
TEST(RosiForm, OperandWithLookaheadIsUndeterminedUntilItsWatermarkPassesIt) {
  const Script<Interval> left{{{{0, {1, 1}}}}, {{{6, {3, 3}}}}};
  const Script<Interval> right{{{{0, {-2, 4}}}}, {{{6, {0, 1}}}}};
  And<Interval, false, true> conjunction(scripted(left), scripted(right, sec(5)));
  EXPECT_EQ(drive<Interval>(conjunction, 2),
            (Updates<Interval>{{out_at<Interval>(0, {-INF, 1})},
                               {out_at<Interval>(0, {-2, 1}), out_at<Interval>(6, {-INF, 3})}}));
  Or<Interval, false, true> disjunction(scripted(left), scripted(right, sec(5)));
  EXPECT_EQ(drive<Interval>(disjunction, 2),
            (Updates<Interval>{{out_at<Interval>(0, {1, INF})},
                               {out_at<Interval>(0, {1, 4}), out_at<Interval>(6, {3, INF})}}));
}

// An interval that shows it is final, given by the operand for the time itself, is its value
// there whatever the watermark: the input may stop before the watermark passes t + 5, and
// the time would stay open for good. A final value held from an earlier time is not enough,
// since the operand may still give a time in between.
TEST(RosiForm, FinalValueForTheTimeItselfCountsAtOnce) {
  const Script<Interval> left{{{{0, {1, 1}}, {1, {1, 1}}}}};
  const Script<Interval> right{{{{0, {-2, -2}}, {2, {3, 4}}}}};
  And<Interval, false, true> op(scripted(left), scripted(right, sec(5)));
  EXPECT_EQ(outs_of(run(op, tick())),
            (std::vector{out_at<Interval>(0, {-2, -2}), out_at<Interval>(1, {-INF, 1})}));
}

// A provisional value of each kind: an interval shows it, a float or a boolean does not.
template <class Y>
Y provisional(double robustness) {
  if constexpr (std::is_same_v<Y, Interval>) {
    return {robustness - 1, robustness + 1};
  } else {
    return of<Y>(robustness);
  }
}

TYPED_TEST(EveryKind, RosiBothSidesUndeterminedGiveUndetermined) {
  using Y = TypeParam;
  And<Y, false, true> op(scripted<Y>({{{{1, provisional<Y>(1)}}}}, sec(1)),
                         scripted<Y>({{{{1, provisional<Y>(2)}}}}, sec(1)));
  EXPECT_EQ(outs_of(run(op, tick())),
            (std::vector{out_at(1, RobustnessSemantics<Y>::undetermined())}));
}

// Times before the right operand's first step: emitted only where the right side is
// undetermined anyway.
TEST(RosiForm, LeftOnlyTimeIsEmittedOnlyWhereTheOtherSideIsUndetermined) {
  And<Interval, false, true> undetermined(scripted<Interval>({{{{1, {1, 2}}, {3, {0, 0}}}}}),
                                          scripted<Interval>({{{{2, {4, 6}}}}}, sec(4)));
  EXPECT_EQ(outs_of(run(undetermined, tick())),
            (std::vector{out_at<Interval>(1, {-INF, 2}), out_at<Interval>(2, {-INF, 2})}));
  And<Interval, false, true> known(scripted<Interval>({{{{1, {1, 2}}, {3, {0, 0}}}}}),
                                   scripted<Interval>({{{{2, {5, 5}}, {9, {5, 5}}}}}));
  EXPECT_EQ(outs_of(run(known, tick())),
            (std::vector{out_at<Interval>(2, {1, 2}), out_at<Interval>(3, {0, 0})}));
}

// Every update emits the cached times again with what is cached by then, and an output at the
// earliest time emitted still narrows it. The left operand's lookahead keeps pruning away.
TEST(RosiForm, ReEmitsCachedTimesWithWhatIsCachedByThen) {
  const Script<Interval> left{{{{1, {1, 1}}, {3, {2, 2}}, {4, {3, 3}}, {5, {4, 4}}, {20, {7, 7}}}},
                              {},
                              {{{1, {0, 0}}, {3, {-1, -1}}}}};
  const Script<Interval> right{{{{1, {9, 9}}, {5, {9, 9}}}}, {}, {{{6, {9, 9}}}}};
  And<Interval, false, true> op(scripted(left, sec(10)), scripted(right));
  const std::vector<Out> first{out_at<Interval>(1, {1, 1}), out_at<Interval>(3, {2, 2}),
                               out_at<Interval>(4, {3, 3}), out_at<Interval>(5, {4, 4})};
  EXPECT_EQ(drive<Interval>(op, 3),
            (Updates<Interval>{first,
                               first,
                               {out_at<Interval>(1, {0, 0}), out_at<Interval>(3, {-1, -1}),
                                out_at<Interval>(4, {3, 3}), out_at<Interval>(5, {4, 4}),
                                out_at<Interval>(6, {4, 4})}}));
}

// A right operand whose newest output runs ahead of what it has settled: its value at 0 is
// provisional when the watermarks would let pruning drop time 0. The cut stops there, so the
// final value it sends later is combined with the left step still cached at 0.
TEST(RosiForm, PruningKeepsATimeWhoseValueMayStillNarrow) {
  const Script<Interval> left{{{{0, {1, 1}}, {2, {1, 1}}, {5, {1, 1}}}}, {}, {}};
  const Script<Interval> right{{{{0, {-INF, 2}}, {2, {3, 3}}, {5, {3, 3}}}}, {}, {{{0, {-3, -3}}}}};
  And<Interval, false, true> op(scripted(left), scripted(right, sec(1)));
  const std::vector<std::vector<Out>> updates = drive<Interval>(op, 3);
  ASSERT_FALSE(updates[2].empty());
  EXPECT_EQ(updates[2].front(), out_at<Interval>(0, {-3, -3}));
}

// An open value at a time before the other operand's first step is never emitted, so the
// bound below the earliest emitted time drops its final value. Pruning must not wait for it.
TEST(RosiForm, PruningDoesNotWaitForAValueThatCanNoLongerNarrow) {
  Script<Interval> left{{{{2, {1, 1}}}}};
  Script<Interval> right{{{{0, {-INF, 5}}, {2, {2, 2}}}}, {{{0, {-3, -3}}, {3, {2, 2}}}}};
  for (int i = 1; i < 300; ++i) {
    left.push_back({{{2.0 + i, {1, 1}}}});
    if (i >= 2) right.push_back({{{2.0 + i, {2, 2}}}});
  }
  And<Interval, false, true> op(scripted(left), scripted(right, sec(1)));
  std::size_t size_at_100 = 0;
  for (int i = 0; i < 300; ++i) {
    EXPECT_FALSE(run(op, tick()).empty());
    if (i == 100) size_at_100 = op.total_size();
  }
  EXPECT_EQ(op.total_size(), size_at_100);
}

// The earliest time emitted holds the left operand's step from before it; when that step
// narrows later, the narrower value must be taken in, or the time keeps its open value for
// good.
TEST(RosiForm, CachesTheNarrowingOfTheStepInForceAtTheEarliestEmittedTime) {
  const Script<Interval> left{{{{0, {-INF, 0}}, {3, {0, 0}}}}, {{{0, {0, 0}}}}};
  const Script<Interval> right{{{{0.25, {1, 1}}, {3, {1, 1}}}}, {}};
  And<Interval, false, true> op(scripted(left, sec(1)), scripted(right));
  EXPECT_EQ(drive<Interval>(op, 2),
            (Updates<Interval>{{out_at<Interval>(0.25, {-INF, 0}), out_at<Interval>(3, {0, 0})},
                               {out_at<Interval>(0.25, {0, 0}), out_at<Interval>(3, {0, 0})}}));
}

template <class Y>
OperatorPtr<Y> scripted_reading(const char* signal, Script<Y> script, Duration lookahead) {
  return std::make_unique<ScriptedOperator<Y>>(std::move(script), NameSet{intern(signal)},
                                               lookahead);
}

OperatorPtr<Interval> interval_less_than(const char* signal, double threshold) {
  return std::make_unique<Atomic<Interval>>(
      Predicate{Predicate::LessThan{intern(signal), threshold}}, false);
}

// The right operand (reading x, lookahead 0.5) emits a provisional time at 3 while it has seen
// x only through 1.8: its newest output says nothing about what it has seen. Its value held
// from 1 is no value for 1.5 yet, and indeed it later gives 1.5 a value of its own.
TEST(RosiForm, HeldValueWaitsForTheInputOfTheOperandNotItsNewestOutput) {
  And<Interval, false, true> op(
      interval_less_than("y", 5),
      scripted_reading<Interval>("x", {{{{1, {1, 1}}, {3, {-INF, INF}}}}, {{{1.5, {-5, -5}}}}},
                                 sec(0.5)));
  op.get_signal_identifiers();
  for (double t : {1.0, 1.5, 3.5}) run(op, {intern("y"), 5 - (t + 1), sec(t)});
  EXPECT_EQ(outs_of(run(op, {intern("x"), 0.0, sec(1.8)})),
            (std::vector{out_at<Interval>(1, {1, 1}), out_at<Interval>(1.5, {-INF, 2.5}),
                         out_at<Interval>(3, {-INF, 2.5})}));
  EXPECT_EQ(outs_of(run(op, {intern("x"), 0.0, sec(2.5)})).front(),
            out_at<Interval>(1.5, (Interval{-5, -5})));
}

// Pruning must not pass a time that an operand has not seen its input for: here the right
// operand's newest output is at 4 but it has seen x only through 2. Pruning by the watermarks
// alone dropped its final step at 1 while the left step there stayed, and the next update
// emitted 1 again as undetermined on the right, wider than before.
TEST(RosiForm, APrunedTimeIsNeverEmittedWiderAgain) {
  Or<Interval, false, true> op(
      interval_less_than("y", 1),
      scripted_reading<Interval>("x", {{{{1, {0, 0}}, {1.5, {-1, 3}}, {4, {0, 1}}}}, {}},
                                 sec(1.5)));
  op.get_signal_identifiers();
  run(op, {intern("y"), -1.0, sec(1)});
  run(op, {intern("x"), 0.0, sec(1)});
  run(op, {intern("y"), -1.0, sec(4)});
  std::map<double, std::vector<Out>> by_time;
  for (const Step<double>& step :
       {Step<double>{intern("x"), 0.0, sec(2)}, Step<double>{intern("y"), -1.0, sec(5)}}) {
    for (const Out& o : outs_of(run(op, step))) by_time[o.at].push_back(o);
  }
  for (const auto& [t, outs] : by_time) {
    for (std::size_t i = 1; i < outs.size(); ++i) {
      EXPECT_LE(std::bit_cast<double>(outs[i - 1].lo), std::bit_cast<double>(outs[i].lo)) << t;
      EXPECT_GE(std::bit_cast<double>(outs[i - 1].hi), std::bit_cast<double>(outs[i].hi)) << t;
    }
  }
  EXPECT_EQ(by_time.at(1).back(), out_at<Interval>(1, {2, 2}));
}

}  // namespace
}  // namespace tavrin
