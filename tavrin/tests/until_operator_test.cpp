#include "operators/until_operator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "operators/atomic_operators.hpp"
#include "operators/binary_operators.hpp"
#include "operators/unary_temporal_operators.hpp"
#include "reference_semantics.hpp"
#include "test_support.hpp"

namespace tavrin {
namespace {
using Interval = RobustnessInterval;

template <class Y>
OperatorPtr<Y> gt(const char* signal, double threshold) {
  return std::make_unique<Atomic<Y>>(Predicate{Predicate::GreaterThan{intern(signal), threshold}},
                                     false);
}
template <class Y>
OperatorPtr<Y> lt(const char* signal, double threshold) {
  return std::make_unique<Atomic<Y>>(Predicate{Predicate::LessThan{intern(signal), threshold}},
                                     false);
}
template <class Y>
OperatorPtr<Y> constant_true() {
  return std::make_unique<Atomic<Y>>(Predicate{Predicate::True{}}, false);
}

template <class Y, bool EAGER = false, bool ROSI = false>
std::unique_ptr<Until<Y, EAGER, ROSI>> until(Duration start, Duration end, OperatorPtr<Y> left,
                                             OperatorPtr<Y> right) {
  auto op = std::make_unique<Until<Y, EAGER, ROSI>>(TimeInterval{start, end}, std::move(left),
                                                    std::move(right));
  op->get_signal_identifiers();
  return op;
}

Step<double> sample(const char* signal, double value, Duration t) {
  return {intern(signal), value, t};
}

// A child whose outputs and `known_through` answer are given for each update in turn; it reads
// no signal, so it is handed every step.
template <class Y>
class Scripted final : public StlOperatorTrait<Y> {
 public:
  struct Turn {
    std::vector<Step<Y>> outputs;
    std::optional<Duration> known_through;
  };

  explicit Scripted(std::deque<Turn> turns, Duration lookahead = {})
      : turns_(std::move(turns)), lookahead_(lookahead) {}

  std::unique_ptr<StlOperatorTrait<Y>> clone() const override {
    return std::make_unique<Scripted>(*this);
  }
  void write_text(std::string& out) const override { out += "scripted"; }
  NameSet get_signal_identifiers() override { return {}; }
  void update(const Step<double>&, std::vector<Step<Y>>& out) override {
    if (turns_.empty()) return;
    current_ = turns_.front();
    turns_.pop_front();
    out.insert(out.end(), current_.outputs.begin(), current_.outputs.end());
  }
  Duration get_max_lookahead() const override { return lookahead_; }
  std::pair<Duration, Duration> reach() const override { return {}; }
  void reset() override {}
  std::optional<Duration> known_through() const override { return current_.known_through; }
  std::size_t total_size() const override { return 0; }

 private:
  std::deque<Turn> turns_;
  Turn current_;
  Duration lookahead_;
};

template <class Y>
Step<Y> out_at(Y value, Duration t) {
  return {output_name(), value, t};
}

template <class Y>
OperatorPtr<Y> scripted(std::deque<typename Scripted<Y>::Turn> turns, Duration lookahead = {}) {
  return std::make_unique<Scripted<Y>>(std::move(turns), lookahead);
}

template <class Y>
std::string debug(const Y& v) {
  std::string s;
  RobustnessSemantics<Y>::write_debug(s, v);
  return s;
}

// --- Structure -------------------------------------------------------------------------------

TEST(UntilStructure, TextForm) {
  auto op = until<double>(ms(500), sec(2), gt<double>("x", 1), lt<double>("y", 3));
  std::string text;
  op->write_text(text);
  EXPECT_EQ(text, "(x > 1) U[0.5, 2] (y < 3)");
}

TEST(UntilStructure, LookaheadReachAndSignals) {
  auto inner = until<double>(sec(1), sec(4), gt<double>("x", 0), gt<double>("z", 0));
  auto op = until<double>(sec(0), sec(2), std::move(inner), lt<double>("y", 0));
  EXPECT_EQ(op->get_max_lookahead(), sec(6));
  const NameSet signals = op->get_signal_identifiers();
  EXPECT_EQ(signals, (NameSet{intern("x"), intern("y"), intern("z")}));
  // The value at t depends on the input up to t + end and beyond, as far as the children reach.
  EXPECT_EQ(op->reach(), std::make_pair(sec(6), sec(6)));
  auto flat = until<double>(sec(0), sec(2), gt<double>("x", -1), lt<double>("y", 0));
  EXPECT_EQ(flat->reach(), std::make_pair(sec(2), sec(2)));
}

TEST(UntilStructure, OverflowingBoundsFail) {
  EXPECT_EQ(failure_of([] {
              Until<double, false, false>(TimeInterval{sec(0), Duration::MAX}, gt<double>("x", 0),
                                          scripted<double>({}, sec(1)));
            }),
            "overflow when adding durations");
  Until<double, false, false> near_max(TimeInterval{sec(0), Duration::MAX}, gt<double>("x", 0),
                                       gt<double>("y", 0));
  near_max.get_signal_identifiers();
  run(near_max, sample("x", 1, sec(1)));
  EXPECT_EQ(failure_of([&] { run(near_max, sample("y", 1, sec(1))); }),
            "overflow when adding durations");
}

TEST(UntilStructure, TotalSizeCountsCachesQueuesAndSets) {
  const NameSet empty;
  const std::size_t set_slots = static_cast<std::size_t>(
      static_cast<double>(empty.bucket_count()) * static_cast<double>(empty.max_load_factor()));
  Until<Interval, false, false> op(TimeInterval{sec(0), sec(1)}, gt<Interval>("x", 0),
                                   gt<Interval>("y", 0));
  EXPECT_EQ(op.total_size(), 368 + 17 * 2 * set_slots + 80 + 80);
  op.get_signal_identifiers();
  const std::size_t before = op.total_size();
  run(op, sample("x", 1, sec(0)));
  // One cached step (a ring grows to four at once) and one pending time.
  EXPECT_EQ(op.total_size(), before + 64 * 4 + 16 * 4);
}

// --- Delayed form ----------------------------------------------------------------------------

TEST(UntilDelayed, WorkedExample) {
  auto op = until<double>(sec(1), sec(3), gt<double>("x", 0), gt<double>("y", 0));
  const std::vector<Step<double>> steps = {sample("x", 5, sec(0)), sample("y", -1, sec(0)),
                                           sample("x", 2, sec(1)), sample("y", 3, sec(2)),
                                           sample("x", 4, sec(3)), sample("y", 1, sec(4))};
  std::vector<Step<double>> outputs;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto out = run(*op, steps[i]);
    // Both watermarks first reach 3 s with the last step.
    if (i + 1 < steps.size()) {
      EXPECT_TRUE(out.empty()) << i;
    } else {
      outputs = out;
    }
  }
  ASSERT_FALSE(outputs.empty());
  EXPECT_EQ(outputs[0].timestamp, sec(0));
  EXPECT_EQ(outputs[0].value, 2.0);
  EXPECT_EQ(outputs[0].signal, "output");
  EXPECT_EQ(outputs[0].valid_until, Duration::MAX);
}

TEST(UntilDelayed, NothingUntilBothChildrenAnswered) {
  auto op = until<bool>(sec(0), sec(1), gt<bool>("x", 0), gt<bool>("y", 0));
  for (std::uint64_t t = 0; t < 5; ++t) EXPECT_TRUE(run(*op, sample("x", 1, sec(t))).empty());
  const auto out = run(*op, sample("y", 1, sec(5)));
  // The times scheduled from x alone waited for y; before 5 s there is no right value.
  ASSERT_EQ(out.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(out[i].timestamp, sec(i));
    EXPECT_FALSE(out[i].value);
  }
  const auto next = run(*op, sample("x", 1, sec(5)));
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].timestamp, sec(4));
  EXPECT_TRUE(next[0].value);
}

// A moment at which the right operand has no value is not one at which it holds: the float
// value agrees in sign with the verdict.
TEST(UntilDelayed, MomentWithoutRightValueAddsNothing) {
  struct Case {
    double left_threshold;
    std::vector<Step<double>> steps;
    double robustness;
  };
  const Case cases[] = {
      {0,
       {sample("x", 1, sec(0)), sample("y", -1, ms(500)), sample("x", 1, sec(2)),
        sample("y", -1, sec(2))},
       -1},
      {-1, {sample("x", -2, sec(0)), sample("y", 3, sec(5)), sample("x", -2, sec(5))}, -INF},
  };
  for (const Case& c : cases) {
    const Duration end = c.left_threshold == 0 ? sec(1) : sec(0);
    auto robustness =
        until<double>(sec(0), end, gt<double>("x", c.left_threshold), gt<double>("y", 0));
    auto verdict = until<bool>(sec(0), end, gt<bool>("x", c.left_threshold), gt<bool>("y", 0));
    std::optional<double> r;
    std::optional<bool> v;
    for (const auto& step : c.steps) {
      for (const auto& s : run(*robustness, step)) {
        if (s.timestamp == sec(0)) r = s.value;
      }
      for (const auto& s : run(*verdict, step)) {
        if (s.timestamp == sec(0)) v = s.value;
      }
    }
    EXPECT_EQ(r, c.robustness);
    EXPECT_EQ(v, false);
  }
}

// start = end: the single breakpoint tau + start.
TEST(UntilDelayed, PointWindow) {
  auto op = until<double>(sec(2), sec(2), gt<double>("x", 0), gt<double>("y", 0));
  run(*op, sample("x", 4, sec(0)));
  run(*op, sample("y", 9, sec(0)));
  run(*op, sample("x", 1, sec(1)));
  run(*op, sample("y", 7, sec(2)));
  const auto out = run(*op, sample("x", 3, sec(2)));
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0].timestamp, sec(0));
  EXPECT_EQ(out[0].value, 1.0);  // min(7, min(4, 1, 3))
}

// A window that starts after it ends has no moment to look at: never an output, and nothing
// piles up however long the stream.
TEST(UntilDelayed, StartAfterEndNeverEmitsAndStaysSmall) {
  auto op = until<double>(sec(3), sec(1), gt<double>("x", 0), gt<double>("y", 0));
  std::size_t size_at_100 = 0;
  for (std::uint64_t t = 0; t < 2000; ++t) {
    EXPECT_TRUE(run(*op, sample("x", 1, sec(t))).empty());
    EXPECT_TRUE(run(*op, sample("y", 1, sec(t))).empty());
    if (t == 100) size_at_100 = op->total_size();
  }
  EXPECT_EQ(op->total_size(), size_at_100);
}

// A time before the left operand's first value has no value and must not hold back the times
// after it.
TEST(UntilDelayed, TimeBeforeLeftValueDoesNotBlock) {
  auto op = until<bool>(sec(0), sec(1), gt<bool>("x", 0), constant_true<bool>());
  EXPECT_TRUE(run(*op, sample("y", 5, sec(0))).empty());
  std::vector<Duration> times;
  for (std::uint64_t t = 1; t <= 4; ++t) {
    for (const auto& s : run(*op, sample("x", 1, sec(t)))) {
      EXPECT_TRUE(s.value);
      times.push_back(s.timestamp);
    }
  }
  EXPECT_EQ(times, (std::vector<Duration>{sec(1), sec(2), sec(3)}));
}

TEST(UntilDelayed, SameTimestampFromBothChildrenIsOneTime) {
  auto op = until<double>(sec(0), sec(0), gt<double>("x", 0), constant_true<double>());
  const auto out = run(*op, sample("x", 2, sec(0)));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].value, 2.0);
}

TEST(UntilDelayed, PrunesToTheWindow) {
  auto op = until<double>(sec(0), sec(5), gt<double>("x", 0), gt<double>("y", 0));
  std::size_t size_at_100 = 0;
  for (std::uint64_t t = 0; t < 3000; ++t) {
    run(*op, sample("x", static_cast<double>(t % 7), sec(t)));
    run(*op, sample("y", static_cast<double>(t % 5), sec(t)));
    if (t == 100) size_at_100 = op->total_size();
  }
  EXPECT_EQ(op->total_size(), size_at_100);
}

// --- Every form and kind: reset and clone ----------------------------------------------------

template <class Op>
std::vector<std::string> trace_outputs(Op& op) {
  const double xs[] = {1, -2, 3, 0.5, -1, 2, 4, -3};
  const double ys[] = {-1, 2, -0.5, 3, 1, -2, 0, 5};
  std::vector<std::string> seen;
  for (std::uint64_t t = 0; t < 8; ++t) {
    for (const auto& step : {sample("x", xs[t], ms(500 * t)), sample("y", ys[t], ms(500 * t))}) {
      for (const auto& s : run(op, step)) {
        std::string line;
        write_debug(line, s);
        seen.push_back(line);
      }
    }
  }
  return seen;
}

template <class Y, bool EAGER, bool ROSI>
void check_reset_and_clone() {
  auto fresh = until<Y, EAGER, ROSI>(ms(500), sec(1), gt<Y>("x", 0), lt<Y>("y", 1));
  auto used = until<Y, EAGER, ROSI>(ms(500), sec(1), gt<Y>("x", 0), lt<Y>("y", 1));
  const auto first = trace_outputs(*used);
  EXPECT_FALSE(first.empty());
  used->reset();
  EXPECT_EQ(trace_outputs(*used), first);
  EXPECT_EQ(trace_outputs(*fresh), first);

  auto half = until<Y, EAGER, ROSI>(ms(500), sec(1), gt<Y>("x", 0), lt<Y>("y", 1));
  run(*half, sample("x", 1, sec(0)));
  auto copy = half->clone();
  run(*half, sample("y", 0, sec(0)));
  run(*half, sample("x", -1, sec(5)));
  run(*copy, sample("y", 0, sec(0)));
  const auto from_copy = run(*copy, sample("x", -1, sec(5)));
  auto again = until<Y, EAGER, ROSI>(ms(500), sec(1), gt<Y>("x", 0), lt<Y>("y", 1));
  run(*again, sample("x", 1, sec(0)));
  run(*again, sample("y", 0, sec(0)));
  const auto direct = run(*again, sample("x", -1, sec(5)));
  ASSERT_EQ(from_copy.size(), direct.size());
  for (std::size_t i = 0; i < direct.size(); ++i) {
    EXPECT_EQ(from_copy[i].timestamp, direct[i].timestamp);
    EXPECT_TRUE(same_value(from_copy[i].value, direct[i].value));
  }
}

TEST(UntilEveryForm, ResetBehavesLikeNewAndCloneIsIndependent) {
  check_reset_and_clone<double, false, false>();
  check_reset_and_clone<double, true, false>();
  check_reset_and_clone<double, false, true>();
  check_reset_and_clone<bool, false, false>();
  check_reset_and_clone<bool, true, false>();
  check_reset_and_clone<bool, false, true>();
  check_reset_and_clone<Interval, false, false>();
  check_reset_and_clone<Interval, true, false>();
  check_reset_and_clone<Interval, false, true>();
}

// --- Eager form ------------------------------------------------------------------------------

TEST(UntilEager, LeftFalseAtTauDecidesAtOnce) {
  auto op = until<bool, true>(sec(1), sec(10), gt<bool>("x", 0), gt<bool>("y", 0));
  run(*op, sample("x", -1, sec(0)));
  // The window [1, 10] has not begun: no breakpoint yet.
  EXPECT_TRUE(run(*op, sample("y", 1, sec(0))).empty());
  const auto out = run(*op, sample("y", 1, sec(1)));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].timestamp, sec(0));
  EXPECT_FALSE(out[0].value);
}

TEST(UntilEager, TrueAsSoonAsARightValueHoldsUnderTrueLeft) {
  auto op = until<bool, true>(sec(0), sec(10), gt<bool>("x", 0), gt<bool>("y", 0));
  run(*op, sample("x", 1, sec(0)));
  EXPECT_TRUE(run(*op, sample("y", -1, sec(0))).empty());
  run(*op, sample("x", 1, sec(2)));
  const auto out = run(*op, sample("y", 1, sec(2)));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].timestamp, sec(0));
  EXPECT_TRUE(out[0].value);
  EXPECT_EQ(out[1].timestamp, sec(2));
  EXPECT_TRUE(out[1].value);
  // Nothing is final beyond the window's end behind the children.
  EXPECT_EQ(op->known_through(), sec(0));
}

TEST(UntilEager, UndecidedTimeHoldsBackLaterOnes) {
  auto op = until<double, true>(sec(0), sec(4), gt<double>("x", 0), gt<double>("y", 0));
  run(*op, sample("x", 1, sec(0)));
  run(*op, sample("y", -1, sec(0)));
  run(*op, sample("x", INF, sec(1)));
  // tau = 0 is open at 1 so far; tau = 1 is top at once, but waits behind it.
  EXPECT_TRUE(run(*op, sample("y", INF, sec(1))).empty());
  EXPECT_TRUE(run(*op, sample("y", 1, sec(4))).empty());
  const auto out = run(*op, sample("x", 1, sec(4)));
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[0].timestamp, sec(0));
  EXPECT_EQ(out[0].value, 1.0);
  EXPECT_EQ(out[1].timestamp, sec(1));
  EXPECT_EQ(out[1].value, INF);
}

// A verdict given early does not stop a later sample from scheduling a time before it.
TEST(UntilEager, TimeBehindAnEarlyVerdictIsNotLost) {
  auto op = until<bool, true>(sec(0), sec(1), gt<bool>("x", 0), gt<bool>("y", 0));
  run(*op, sample("x", -1, sec(0)));
  run(*op, sample("y", -1, sec(0)));
  run(*op, sample("x", 1, ms(3750)));
  std::vector<Duration> times;
  for (const auto& s : run(*op, sample("y", 1, ms(3750)))) times.push_back(s.timestamp);
  // 3.75 s is decided true at once, its window still open.
  EXPECT_EQ(times, (std::vector<Duration>{ms(2750), ms(3750)}));
  // 3 s comes from the sample at 4 s and lies behind the early verdict.
  const auto out = run(*op, sample("x", 1, sec(4)));
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0].timestamp, sec(3));
  EXPECT_FALSE(out[0].value);
}

// Early false for floats must not come from a right value alone where the left is unknown.
TEST(UntilEager, FloatTopNeedsKnownOperands) {
  auto op = until<double, true>(sec(0), sec(4), gt<double>("x", 0), gt<double>("y", 0));
  run(*op, sample("x", 1, sec(0)));
  run(*op, sample("y", INF, sec(0)));
  const auto out = run(*op, sample("y", INF, sec(1)));
  // At 1 s the left operand is unknown: +inf there proves nothing about tau = 0, which is
  // +inf only through the breakpoint at 0 s, where both are known: min(1, inf) = 1.
  for (const auto& s : out) EXPECT_NE(s.timestamp, sec(1));
  for (const auto& s : out) EXPECT_NE(s.value, INF);
}

// A bottom reached through a left step beyond the left watermark waits for the watermark: the
// stretch between may still show left and right true together.
TEST(UntilEager, BottomStopWaitsForTheLeftWatermark) {
  using Turn = Scripted<bool>::Turn;
  auto left = scripted<bool>(
      {Turn{{out_at(true, sec(0)), out_at(false, sec(3))}, sec(1)}, Turn{{}, sec(3)}});
  auto right = scripted<bool>(
      {Turn{{out_at(false, sec(0)), out_at(true, sec(2))}, sec(5)}, Turn{{}, sec(5)}});
  Until<bool, true, false> op(TimeInterval{sec(0), sec(5)}, std::move(left), std::move(right));
  const auto first = run(op, sample("x", 0, sec(3)));
  for (const auto& s : first) EXPECT_NE(s.timestamp, sec(0));
  // The left child now states 3 s as final without a new output: the watermark follows it up.
  const auto second = run(op, sample("x", 0, sec(4)));
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second[0].timestamp, sec(0));
  EXPECT_TRUE(second[0].value);  // left true through 2 s, right true at 2 s
}

// A bottom before the window begins decides the time at once, even where it comes from a left
// step beyond the left watermark: every candidate holds it.
TEST(UntilEager, BottomBeforeTheWindowDecidesAtOnce) {
  auto left = std::make_unique<And<bool, true, false>>(gt<bool>("x", 0), gt<bool>("y", 0));
  auto op = until<bool, true>(sec(2), sec(2), std::move(left), gt<bool>("z", 0));
  run(*op, sample("x", 1, sec(0)));
  run(*op, sample("y", 1, sec(0)));
  run(*op, sample("z", -1, sec(0)));
  // The left operand is false from 1 s on, while y is known only at 0 s.
  EXPECT_TRUE(run(*op, sample("x", -1, sec(1))).empty());
  const auto out = run(*op, sample("z", -1, sec(2)));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].timestamp, sec(0));
  EXPECT_FALSE(out[0].value);
  for (const auto& s : run(*op, sample("y", 1, ms(1500)))) EXPECT_NE(s.timestamp, sec(0));
}

TEST(UntilEager, KnownThroughTable) {
  using Turn = Scripted<bool>::Turn;
  struct Case {
    std::optional<Duration> left_known;
    std::optional<Duration> right_known;
    Duration expected;
  };
  // The children's newest outputs are at 9 s; no time is emitted (their values stay open).
  const Case cases[] = {{std::nullopt, std::nullopt, sec(0)},
                        {sec(7), std::nullopt, sec(0)},
                        {sec(1), sec(9), sec(0)}};
  for (const Case& c : cases) {
    Until<bool, true, false> op(TimeInterval{sec(0), sec(2)},
                                scripted<bool>({Turn{{out_at(true, sec(9))}, c.left_known}}),
                                scripted<bool>({Turn{{out_at(false, sec(9))}, c.right_known}}));
    run(op, sample("x", 0, sec(9)));
    EXPECT_EQ(op.known_through(), c.expected);
  }
  // Once a time is emitted, what is final is bounded by it and by the children's statements.
  Until<bool, true, false> op(
      TimeInterval{sec(0), sec(2)},
      scripted<bool>({Turn{{out_at(true, sec(0)), out_at(true, sec(9))}, sec(7)}}),
      scripted<bool>({Turn{{out_at(true, sec(0)), out_at(true, sec(9))}, std::nullopt}}));
  const auto out = run(op, sample("x", 0, sec(9)));
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(op.known_through(), std::min(out.back().timestamp, sec(5)));
}

// --- RoSI form -------------------------------------------------------------------------------

TEST(UntilRosi, ProvisionalThenFinal) {
  auto op =
      until<Interval, false, true>(sec(0), sec(2), gt<Interval>("x", 0), gt<Interval>("y", 0));
  run(*op, sample("x", 1, sec(0)));
  run(*op, sample("y", -1, sec(0)));
  run(*op, sample("x", 1, sec(1)));
  const auto out = run(*op, sample("y", -1, sec(1)));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].timestamp, sec(0));
  EXPECT_EQ(out[0].value, (Interval{-1, 1}));
  EXPECT_EQ(out[1].timestamp, sec(1));
  EXPECT_EQ(out[1].value, (Interval{-1, 1}));
  run(*op, sample("x", 1, sec(2)));
  const auto last = run(*op, sample("y", -1, sec(2)));
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(last[0].timestamp, sec(0));
  EXPECT_EQ(last[0].value, (Interval{-1, -1}));
  // tau = 0 has left the queue.
  const auto after = run(*op, sample("y", -1, sec(3)));
  for (const auto& s : after) EXPECT_NE(s.timestamp, sec(0));
}

// Nothing counts as settled before a settled output has been seen, not even time 0.
TEST(UntilRosi, TimeZeroIsOpenUntilSomethingSettles) {
  using Turn = Scripted<Interval>::Turn;
  Until<Interval, false, true> op(
      TimeInterval{sec(0), sec(0)},
      scripted<Interval>({Turn{{out_at(Interval{-1, 2}, sec(0))}, std::nullopt},
                          Turn{{out_at(Interval{-1, -1}, sec(0))}, std::nullopt}}),
      scripted<Interval>(
          {Turn{{out_at(Interval{0.5, 0.5}, sec(0))}, std::nullopt}, Turn{{}, std::nullopt}}));
  const auto first = run(op, sample("x", 0, sec(0)));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].value, (Interval{-INF, 0.5}));
  const auto second = run(op, sample("x", 0, sec(0)));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].value, (Interval{-1, -1}));
}

// Where the right operand is still open, the left value that bounds the time is the one at the
// start of the open stretch.
TEST(UntilRosi, OpenStretchUsesTheLeftValueWhereItBegins) {
  auto op =
      until<Interval, false, true>(sec(0), sec(4), gt<Interval>("x", 0), gt<Interval>("y", 0));
  run(*op, sample("x", 5, sec(0)));
  run(*op, sample("y", -3, sec(0)));
  run(*op, sample("y", -3, sec(1)));
  const auto out = run(*op, sample("x", 1, sec(2)));
  ASSERT_FALSE(out.empty());
  // y is known through 1 s only; from there on the value may reach the left minimum at 1 s, 5.
  EXPECT_EQ(out[0].timestamp, sec(0));
  EXPECT_EQ(out[0].value, (Interval{-3, 5}));
}

// A held right value opens up between breakpoints; the widest moment of each span counts.
TEST(UntilRosi, HeldRightValueOpensWithinItsSpan) {
  using Turn = Scripted<Interval>::Turn;
  // The right child's value at t is certain from below through its watermark and from above
  // only through its watermark less 2 s.
  class Reaching final : public StlOperatorTrait<Interval> {
   public:
    std::unique_ptr<StlOperatorTrait<Interval>> clone() const override {
      return std::make_unique<Reaching>(*this);
    }
    void write_text(std::string& out) const override { out += "reaching"; }
    NameSet get_signal_identifiers() override { return {intern("y")}; }
    void update(const Step<double>& step, std::vector<Step<Interval>>& out) override {
      if (step.timestamp == sec(0)) out.push_back(out_at(Interval{-2, -2}, sec(0)));
      if (step.timestamp == sec(3)) out.push_back(out_at(Interval{0, 0}, sec(3)));
    }
    Duration get_max_lookahead() const override { return sec(2); }
    std::pair<Duration, Duration> reach() const override { return {sec(0), sec(2)}; }
    void reset() override {}
    std::optional<Duration> known_through() const override { return std::nullopt; }
    std::size_t total_size() const override { return 0; }
  };
  Until<Interval, false, true> op(
      TimeInterval{sec(0), sec(3)},
      scripted<Interval>(
          {Turn{{out_at(Interval{9, 9}, sec(0))}, std::nullopt},
           Turn{{out_at(Interval{1, 1}, sec(2)), out_at(Interval{1, 1}, sec(3))}, std::nullopt}}),
      std::make_unique<Reaching>());
  op.get_signal_identifiers();
  run(op, sample("y", 0, sec(0)));
  const auto out = run(op, sample("y", 0, sec(3)));
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0].timestamp, sec(0));
  // Just before 2 s the right value may have risen anywhere above -2 while the left one is
  // still 9; the breakpoints alone (0, 2 and 3 s) would end the upper bound at 1.
  EXPECT_EQ(out[0].value, (Interval{0, 9}));
}

// A nested RoSI child can still add a time behind what it has emitted while one of the signals
// it reads lags: its parent must not settle the times that such a late time belongs to.
TEST(UntilRosi, LaggingSignalKeepsTimesOpen) {
  auto build_tree = []<class Y, bool ROSI>() {
    auto inner = until<Y, false, ROSI>(sec(0), ms(750), lt<Y>("y", 1), lt<Y>("x", 1));
    auto middle = until<Y, false, ROSI>(sec(0), ms(750), lt<Y>("y", 0), std::move(inner));
    return until<Y, false, ROSI>(sec(0), sec(0), std::move(middle), gt<Y>("x", 1));
  };
  auto delayed = build_tree.operator()<double, false>();
  auto rosi = build_tree.operator()<Interval, true>();
  const std::vector<Step<double>> steps = {sample("y", 0.5, sec(0)),
                                           sample("x", 0.5, sec(0)),
                                           sample("y", 1, duration_from_secs(1.250576835)),
                                           sample("x", -0.5, duration_from_secs(2.056647945)),
                                           sample("x", 3, duration_from_secs(3.806647945)),
                                           sample("y", -0.5, duration_from_secs(3.806647945)),
                                           sample("x", 0, duration_from_secs(6.306647945)),
                                           sample("y", 0, duration_from_secs(6.306647945)),
                                           sample("x", 0, duration_from_secs(8.806647945)),
                                           sample("y", 0, duration_from_secs(8.806647945)),
                                           sample("x", 0, duration_from_secs(11.306647945)),
                                           sample("y", 0, duration_from_secs(11.306647945))};
  std::map<Duration, double> exact;
  std::map<Duration, Interval> last;
  for (const auto& step : steps) {
    for (const auto& s : run(*delayed, step)) exact[s.timestamp] = s.value;
    for (const auto& s : run(*rosi, step)) last[s.timestamp] = s.value;
  }
  EXPECT_TRUE(exact.contains(duration_from_secs(0.556647945)));
  for (const auto& [t, r] : exact) {
    ASSERT_TRUE(last.contains(t)) << to_secs(t);
    EXPECT_EQ(last[t], (Interval{r, r})) << to_secs(t);
  }
}

// A held left value of a RoSI child counts as known only as far as that child has been handed
// its input: its provisional outputs run ahead of that.
TEST(UntilRosi, HeldValueOfAChildAheadOfItsInputIsOpen) {
  auto build_tree = []<class Y, bool ROSI>() {
    auto eventually =
        std::make_unique<Eventually<Y, false, ROSI>>(TimeInterval{ms(500), ms(500)}, gt<Y>("x", 2));
    auto inner = until<Y, false, ROSI>(sec(0), sec(0), gt<Y>("y", 1), std::move(eventually));
    return until<Y, false, ROSI>(ms(250), ms(250), std::move(inner), gt<Y>("x", 1));
  };
  auto delayed = build_tree.operator()<double, false>();
  auto rosi = build_tree.operator()<Interval, true>();
  const std::vector<Step<double>> steps = {sample("x", 0, sec(0)),     sample("y", 0, sec(0)),
                                           sample("x", -1, ms(2500)),  sample("y", -1, ms(2750)),
                                           sample("x", 0.5, ms(2750)), sample("x", 0, sec(15))};
  std::map<Duration, double> exact;
  std::vector<Step<Interval>> intervals;
  for (const auto& step : steps) {
    for (const auto& s : run(*delayed, step)) exact[s.timestamp] = s.value;
    for (const auto& s : run(*rosi, step)) intervals.push_back(s);
  }
  ASSERT_TRUE(exact.contains(ms(2250)));
  EXPECT_EQ(exact[ms(2250)], -2.0);
  for (const auto& s : intervals) {
    if (!exact.contains(s.timestamp)) continue;
    const double r = exact[s.timestamp];
    EXPECT_TRUE(s.value.lo <= r && r <= s.value.hi)
        << to_secs(s.timestamp) << ": " << debug(s.value) << " vs " << r;
  }
}

// --- Randomised checks against the definition ------------------------------------------------

const std::uint32_t CASES = static_cast<std::uint32_t>(random_cases(600));

// A random trace on whole seconds: at every tick at least one signal is sampled; either may
// begin later than the other.
struct Trace {
  std::vector<Step<double>> steps;
  std::size_t ticks;
};

Trace random_trace(std::mt19937& rng, std::size_t ticks, bool odd_values) {
  const double plain[] = {-2, -1, 0, 0.5, 1, 2, 3};
  const double odd[] = {NaN, INF, -INF, -0.0};
  auto value = [&] {
    if (odd_values && rng() % 10 == 0) return odd[rng() % 4];
    return plain[rng() % 7];
  };
  Trace trace{{}, ticks};
  for (std::size_t k = 0; k < ticks; ++k) {
    const auto which = rng() % 3;  // 0: x, 1: y, 2: both
    const bool x_first = rng() % 2 == 0;
    std::vector<Step<double>> now;
    if (which != 1) now.push_back(sample("x", value(), sec(k)));
    if (which != 0) now.push_back(sample("y", value(), sec(k)));
    if (!x_first && now.size() == 2) std::swap(now[0], now[1]);
    trace.steps.insert(trace.steps.end(), now.begin(), now.end());
  }
  return trace;
}

// One of three shapes: flat (x > c) U[a, b] (y > d), or with a nested until as the left or as
// the right operand; each with its formula for the reference.
struct Shape {
  unsigned kind;
  std::size_t a, b, a1, b1;
  double c, d, e;
};

Shape random_shape(std::mt19937& rng) {
  const double thresholds[] = {-0.5, 0, 0.5, 1.5};
  Shape s{static_cast<unsigned>(rng() % 3), 0, 0, 0, 0, 0, 0, 0};
  s.a = rng() % 3;
  s.b = s.a + rng() % 4;
  s.a1 = rng() % 2;
  s.b1 = s.a1 + rng() % 3;
  s.c = thresholds[rng() % 4];
  s.d = thresholds[rng() % 4];
  s.e = thresholds[rng() % 4];
  return s;
}

template <class Y, bool EAGER, bool ROSI>
OperatorPtr<Y> build(const Shape& s) {
  auto u = [](std::size_t a, std::size_t b, OperatorPtr<Y> l, OperatorPtr<Y> r) -> OperatorPtr<Y> {
    return std::make_unique<Until<Y, EAGER, ROSI>>(TimeInterval{sec(a), sec(b)}, std::move(l),
                                                   std::move(r));
  };
  OperatorPtr<Y> op;
  if (s.kind == 0) op = u(s.a, s.b, gt<Y>("x", s.c), gt<Y>("y", s.d));
  if (s.kind == 1) {
    op = u(s.a, s.b, u(s.a1, s.b1, gt<Y>("x", s.c), gt<Y>("y", s.d)), gt<Y>("x", s.e));
  }
  if (s.kind == 2) {
    op = u(s.a, s.b, gt<Y>("y", s.d), u(s.a1, s.b1, gt<Y>("x", s.c), gt<Y>("y", s.e)));
  }
  op->get_signal_identifiers();
  return op;
}

reference::Formula formula_of(const Shape& s) {
  using reference::greater;
  const auto u = [](std::size_t a, std::size_t b, reference::Formula l, reference::Formula r) {
    return reference::temporal(reference::Formula::Kind::Until, {sec(a), sec(b)},
                               {std::move(l), std::move(r)});
  };
  if (s.kind == 0) return u(s.a, s.b, greater("x", s.c), greater("y", s.d));
  if (s.kind == 1) {
    return u(s.a, s.b, u(s.a1, s.b1, greater("x", s.c), greater("y", s.d)), greater("x", s.e));
  }
  return u(s.a, s.b, greater("y", s.d), u(s.a1, s.b1, greater("x", s.c), greater("y", s.e)));
}

// The formula's value at every tick whose window the trace covers, absent where it has none;
// the ticks after those are not known and so are not in it.
template <class Y>
std::vector<std::optional<Y>> reference_values(const Shape& s, const Trace& t) {
  reference::Trace samples;
  for (const Step<double>& step : t.steps) {
    samples.push_back({std::string(step.signal.view()), step.value, step.timestamp});
  }
  const reference::Reference ref(formula_of(s), samples);
  const std::size_t lookahead = s.b + (s.kind == 0 ? 0 : s.b1);
  std::vector<std::optional<Y>> values(t.ticks > lookahead ? t.ticks - lookahead : 0);
  for (std::size_t tau = 0; tau < values.size(); ++tau) {
    values[tau] = reference::value_at<Y>(ref, sec(tau));
  }
  return values;
}

std::string describe(const Shape& s, const Trace& t, std::uint32_t seed) {
  std::string out = "seed " + std::to_string(seed) + " shape " + std::to_string(s.kind) + " [" +
                    std::to_string(s.a) + "," + std::to_string(s.b) + "] inner [" +
                    std::to_string(s.a1) + "," + std::to_string(s.b1) +
                    "] c=" + std::to_string(s.c) + " d=" + std::to_string(s.d) +
                    " e=" + std::to_string(s.e) + "\n";
  for (const auto& step : t.steps) {
    write_debug(out, step);
    out += '\n';
  }
  return out;
}

// When each time was emitted (the index of the step) and with which values.
template <class Y>
struct Emissions {
  std::map<std::size_t, std::vector<std::pair<std::size_t, Y>>> by_time;
  std::vector<Duration> order;
};

template <class Y>
Emissions<Y> feed(StlOperatorTrait<Y>& op, const Trace& t) {
  Emissions<Y> e;
  for (std::size_t i = 0; i < t.steps.size(); ++i) {
    for (const auto& s : run(op, t.steps[i])) {
      EXPECT_EQ(s.timestamp.nanos, 0u);
      e.by_time[static_cast<std::size_t>(s.timestamp.secs)].push_back({i, s.value});
      e.order.push_back(s.timestamp);
    }
  }
  return e;
}

// The tick through which both signals have been sampled at the end of the trace.
std::size_t last_common_tick(const Trace& t) {
  std::uint64_t x = 0, y = 0;
  for (const auto& s : t.steps) (s.signal == "x" ? x : y) = s.timestamp.secs;
  return static_cast<std::size_t>(std::min(x, y));
}

template <class Y>
void check_delayed(std::uint32_t seed) {
  std::mt19937 rng(seed);
  const Shape shape = random_shape(rng);
  const Trace trace = random_trace(rng, 24, std::is_same_v<Y, double>);
  const auto ref = reference_values<Y>(shape, trace);
  auto op = build<Y, false, false>(shape);
  const std::size_t lookahead = static_cast<std::size_t>(op->get_max_lookahead().secs);
  const Emissions<Y> e = feed(*op, trace);
  SCOPED_TRACE(describe(shape, trace, seed));
  for (std::size_t i = 1; i < e.order.size(); ++i) ASSERT_LT(e.order[i - 1], e.order[i]);
  for (const auto& [tau, values] : e.by_time) {
    ASSERT_EQ(values.size(), 1u);
    ASSERT_LT(tau, ref.size());
    ASSERT_TRUE(ref[tau].has_value()) << tau;
    EXPECT_TRUE(identical(values[0].second, *ref[tau]))
        << "tau " << tau << ": " << debug(values[0].second) << " vs " << debug(*ref[tau]);
    // Nothing before its window is complete.
    std::size_t through = 0;
    for (std::size_t i = 0; i <= values[0].first; ++i) {
      through = std::max(through, static_cast<std::size_t>(trace.steps[i].timestamp.secs));
    }
    EXPECT_LE(tau + lookahead, through);
  }
  // Every time whose window the input has passed is there (every tick is a child output time).
  const std::size_t common = last_common_tick(trace);
  for (std::size_t tau = 0; tau + lookahead <= common; ++tau) {
    // A time at which the left operand has no value yet has none.
    EXPECT_EQ(e.by_time.contains(tau), ref[tau].has_value()) << "at " << tau;
  }
}

TEST(UntilRandomised, DelayedMatchesTheDefinition) {
  for (std::uint32_t seed = 1; seed <= CASES; ++seed) {
    check_delayed<double>(seed);
    check_delayed<bool>(seed);
    check_delayed<Interval>(seed);
    if (HasFailure()) return;
  }
}

// Eager: every verdict equals the delayed one, none is lost and none comes later.
template <class Y>
void check_eager(std::uint32_t seed) {
  std::mt19937 rng(seed);
  const Shape shape = random_shape(rng);
  const Trace trace = random_trace(rng, 24, std::is_same_v<Y, double>);
  const auto ref = reference_values<Y>(shape, trace);
  auto delayed = build<Y, false, false>(shape);
  auto eager = build<Y, true, false>(shape);
  const Emissions<Y> d = feed(*delayed, trace);
  const Emissions<Y> e = feed(*eager, trace);
  SCOPED_TRACE(describe(shape, trace, seed));
  for (const auto& [tau, values] : e.by_time) {
    // Early verdicts beyond the trace cannot be checked.
    if (tau >= ref.size() || !ref[tau]) continue;
    for (const auto& [index, value] : values) {
      EXPECT_TRUE(identical(value, *ref[tau])) << "tau " << tau << " at step " << index << ": "
                                               << debug(value) << " vs " << debug(*ref[tau]);
    }
  }
  for (const auto& [tau, values] : d.by_time) {
    const auto found = e.by_time.find(tau);
    ASSERT_TRUE(found != e.by_time.end()) << "eager lost " << tau;
    EXPECT_LE(found->second.front().first, values.front().first) << "eager later at " << tau;
  }
}

TEST(UntilRandomised, EagerAgreesWithDelayedNeverLater) {
  for (std::uint32_t seed = 1; seed <= CASES; ++seed) {
    check_eager<bool>(seed);
    check_eager<double>(seed);
    check_eager<Interval>(seed);
    if (HasFailure()) return;
  }
}

// RoSI: every interval contains the robustness, intervals narrow, and the last one of a time
// whose window the input has passed is exact.
void check_rosi(std::uint32_t seed, std::size_t& widened) {
  std::mt19937 rng(seed);
  const Shape shape = random_shape(rng);
  const Trace trace = random_trace(rng, 24, true);
  const auto ref = reference_values<double>(shape, trace);
  auto op = build<Interval, false, true>(shape);
  const std::size_t lookahead = static_cast<std::size_t>(op->get_max_lookahead().secs);
  const Emissions<Interval> e = feed(*op, trace);
  SCOPED_TRACE(describe(shape, trace, seed));
  for (const auto& [tau, values] : e.by_time) {
    if (tau >= ref.size() || !ref[tau]) continue;
    const double r = *ref[tau];
    std::optional<Interval> previous;
    for (const auto& [index, v] : values) {
      if (!std::isnan(r)) {
        EXPECT_TRUE(v.lo <= r && r <= v.hi)
            << "tau " << tau << " at step " << index << ": " << debug(v) << " vs " << r;
      }
      if (previous && (v.lo < previous->lo || v.hi > previous->hi)) ++widened;
      previous = v;
    }
  }
  const std::size_t common = last_common_tick(trace);
  for (std::size_t tau = 0; tau + lookahead <= common; ++tau) {
    if (!ref[tau]) continue;
    const auto found = e.by_time.find(tau);
    ASSERT_TRUE(found != e.by_time.end()) << "missing " << tau;
    EXPECT_TRUE(same_value(found->second.back().second, Interval{*ref[tau], *ref[tau]}))
        << "tau " << tau << " ends at " << debug(found->second.back().second) << " vs "
        << *ref[tau];
  }
}

TEST(UntilRandomised, RosiContainsAndEndsExact) {
  std::size_t widened = 0;
  for (std::uint32_t seed = 1; seed <= CASES; ++seed) {
    check_rosi(seed, widened);
    if (HasFailure()) return;
  }
  EXPECT_EQ(widened, 0u);
}

}  // namespace
}  // namespace tavrin
