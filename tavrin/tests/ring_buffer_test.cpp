/*
 * Tests the ring of timestamped steps that the operators buffer, with each stored step's
 * valid_until linked to the next step's timestamp. Each test sees a buffer as a list of Entry
 * values, built with push_back, which stores steps as given, and read back front to back. The
 * tests cover insertion and replacement by timestamp, the lookup of the step in force, the two
 * kinds of pruning, a ring whose contents wrap round its storage, copying and moving, and a long
 * run of random edits checked against a plain vector that model_insert keeps.
 */
#include "ring_buffer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace tavrin {
namespace {

// Checked at compile time, so the standard algorithms over these iterators get random-access
// complexity.
static_assert(std::random_access_iterator<RingBuffer<double>::iterator>);
static_assert(std::random_access_iterator<RingBuffer<double>::const_iterator>);

// The valid_until of a step that nothing follows: it holds from its timestamp onward.
constexpr Duration OPEN = Duration::MAX;

// One stored step as the tests see it: timestamp, valid_until and value.
struct Entry {
  Duration at;
  // Defaults to OPEN, so a case written as {sec(3)} stands for a step with no successor.
  Duration until = OPEN;
  double value = 0.0;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// googletest finds this by argument-dependent lookup and uses it to print entries in failure
// messages.
void PrintTo(const Entry& e, std::ostream* os) {
  *os << "{";
  PrintTo(e.at, os);
  *os << " until ";
  PrintTo(e.until, os);
  *os << " value " << e.value << "}";
}

// Every test uses the one signal x; valid_until is left to Step's own default.
Step<double> step_at(Duration at, double value = 0.0) { return {intern("x"), value, at}; }

// push_back stores each until exactly as written, so a case can start from links that insert_step
// would not have made.
RingBuffer<double> buffer_of(const std::vector<Entry>& entries) {
  RingBuffer<double> buffer;
  for (const Entry& e : entries) buffer.push_back({intern("x"), e.value, e.at, e.until});
  return buffer;
}

std::vector<Entry> entries_of(const RingBuffer<double>& buffer) {
  std::vector<Entry> entries;
  for (const Step<double>& s : buffer) entries.push_back({s.timestamp, s.valid_until, s.value});
  return entries;
}

std::vector<Duration> times_of(const RingBuffer<double>& buffer) {
  std::vector<Duration> times;
  for (const Step<double>& s : buffer) times.push_back(s.timestamp);
  return times;
}

struct InsertCase {
  const char* name;
  std::vector<Entry> before;
  Entry inserted;
  std::vector<Entry> after;
};

class InsertStep : public testing::TestWithParam<InsertCase> {};

// insert_step may rewrite the inserted step's until and its neighbours' untils, so the whole list
// is compared afterwards.
TEST_P(InsertStep, KeepsOrderAndLinks) {
  const InsertCase& c = GetParam();
  RingBuffer<double> buffer = buffer_of(c.before);
  buffer.insert_step({intern("x"), c.inserted.value, c.inserted.at, c.inserted.until});
  EXPECT_EQ(entries_of(buffer), c.after);
}

// From these cases: the inserted step takes its successor's timestamp as its until and keeps its
// own until when last. A predecessor in the middle is shortened to the new time when that is
// earlier, e.g. 1.5 stays 1.5 against 2. An old last step is linked only when it was OPEN. An
// equal timestamp replaces only the value and keeps the stored until, so sec(9) is ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, InsertStep,
    testing::Values(InsertCase{"IntoEmpty", {}, {sec(1), sec(4)}, {{sec(1), sec(4)}}},
                    InsertCase{
                        "AfterLastLinksIt", {{sec(1)}}, {sec(3)}, {{sec(1), sec(3)}, {sec(3)}}},
                    InsertCase{"AfterLastKeepsShorterValidity",
                               {{sec(1), sec(2)}},
                               {sec(3)},
                               {{sec(1), sec(2)}, {sec(3)}}},
                    InsertCase{"BetweenLinksBothWays",
                               {{sec(1), sec(3)}, {sec(3)}},
                               {sec(2)},
                               {{sec(1), sec(2)}, {sec(2), sec(3)}, {sec(3)}}},
                    InsertCase{"BetweenKeepsPredecessorsShorterValidity",
                               {{sec(1), sec(1.5)}, {sec(3)}},
                               {sec(2)},
                               {{sec(1), sec(1.5)}, {sec(2), sec(3)}, {sec(3)}}},
                    InsertCase{"EqualTimestampReplacesInPlace",
                               {{sec(1), sec(3), 1.0}, {sec(3), OPEN, 2.0}},
                               {sec(3), sec(9), 7.0},
                               {{sec(1), sec(3), 1.0}, {sec(3), OPEN, 7.0}}},
                    InsertCase{"EqualTimestampInTheMiddle",
                               {{sec(1), sec(2), 1.0}, {sec(2), sec(3), 2.0}, {sec(3), OPEN, 3.0}},
                               {sec(2), OPEN, 7.0},
                               {{sec(1), sec(2), 1.0}, {sec(2), sec(3), 7.0}, {sec(3), OPEN, 3.0}}},
                    InsertCase{"BeforeEveryStepLinksToOldFirst",
                               {{sec(1), sec(3)}, {sec(3)}},
                               {sec(0.5)},
                               {{sec(0.5), sec(1)}, {sec(1), sec(3)}, {sec(3)}}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(UpdateStep, ReplacesOnlyAnEqualTimestamp) {
  RingBuffer<double> empty;
  EXPECT_FALSE(empty.update_step(step_at(sec(1))));

  // The misses below probe a time after the last step, one between the two steps and one before
  // the first.
  const std::vector<Entry> before{{sec(1), sec(3), 1.0}, {sec(3), sec(5), 3.0}};
  for (Duration missing : {sec(4), sec(2), sec(0.5)}) {
    RingBuffer<double> buffer = buffer_of(before);
    // A miss returns false and must leave every entry untouched.
    EXPECT_FALSE(buffer.update_step(step_at(missing, 9.0)));
    EXPECT_EQ(entries_of(buffer), before);
  }

  RingBuffer<double> buffer = buffer_of(before);
  // A hit replaces the value and the signal, but the stored until of 5 s stays even though OPEN is
  // passed.
  EXPECT_TRUE(buffer.update_step({intern("y"), 9.0, sec(3), OPEN}));
  EXPECT_EQ(entries_of(buffer), (std::vector<Entry>{{sec(1), sec(3), 1.0}, {sec(3), sec(5), 9.0}}));
  EXPECT_EQ(buffer.back().signal, "y");
}

// A step is in force from its timestamp up to, but not including, its valid_until.
TEST(ZohAt, FindsTheStepInForce) {
  const RingBuffer<double> linked = buffer_of({{sec(1), sec(3), 1.0}, {sec(3), OPEN, 3.0}});
  struct Case {
    Duration t;
    std::optional<double> value;
  };
  for (const Case& c :
       {Case{sec(0.5), std::nullopt}, Case{sec(1), 1.0}, Case{Duration{2, 999'999'999}, 1.0},
        Case{sec(3), 3.0}, Case{sec(100), 3.0}}) {
    const std::optional<Step<double>> found = linked.zoh_at(c.t);
    ASSERT_EQ(found.has_value(), c.value.has_value()) << c.t.secs << "." << c.t.nanos;
    if (found) {
      EXPECT_EQ(found->value, *c.value);
    }
  }

  const RingBuffer<double> expiring = buffer_of({{sec(1), sec(5), 1.0}});
  // The until of 5 s is exclusive, so the lone step has lapsed at 5 s and nothing is in force.
  EXPECT_FALSE(expiring.zoh_at(sec(5)));
  EXPECT_TRUE(expiring.zoh_at(Duration{4, 999'999'999}));
  EXPECT_FALSE(RingBuffer<double>().zoh_at(sec(1)));
}

struct PruneCase {
  std::vector<double> times;
  Duration window;
  std::vector<double> kept;
};

// prune keeps the steps whose timestamp is at least the last timestamp less the window: for {1, 2,
// 3, 4} and 2 s the cutoff is 2, which keeps 2, 3 and 4. A zero window keeps only the last step.
TEST(Prune, KeepsTheCutoffAndTheLastStep) {
  for (const PruneCase& c : {
           PruneCase{{1, 2, 3, 4}, sec(2), {2, 3, 4}},
           PruneCase{{1, 2, 3, 4}, sec(5), {1, 2, 3, 4}},
           PruneCase{{1, 2, 3, 4}, Duration{}, {4}},
           PruneCase{{7}, Duration{}, {7}},
           PruneCase{{}, sec(1), {}},
           // Arrival order: only the front and the last step are read.
           PruneCase{{1, 5, 2, 6}, sec(2), {5, 2, 6}},
       }) {
    RingBuffer<double> buffer;
    for (double t : c.times) buffer.push_back(step_at(sec(t)));
    buffer.prune(c.window);
    std::vector<Duration> kept;
    for (double t : c.kept) kept.push_back(sec(t));
    EXPECT_EQ(times_of(buffer), kept);
  }
}

struct GuardedPruneCase {
  Duration window;
  Duration t;
  std::vector<double> kept;
};

// The steps at 1, 2 and 3 s are linked by insert_step. The step in force at t is kept even when
// the window alone would drop it: at t = 2.5 s with a zero window, step 2 stays. When no step is
// in force, as at 0.5 s, everything from t onward is kept.
TEST(GuardedPrune, NeverDropsTheStepInForce) {
  for (const GuardedPruneCase& c : {
           GuardedPruneCase{Duration{}, sec(2.5), {2, 3}},
           GuardedPruneCase{Duration{}, sec(5), {3}},
           GuardedPruneCase{Duration{}, sec(0.5), {1, 2, 3}},
           GuardedPruneCase{sec(1.5), sec(3), {2, 3}},
           GuardedPruneCase{Duration{}, sec(2), {2, 3}},
       }) {
    RingBuffer<double> buffer;
    for (double t : {1, 2, 3}) buffer.insert_step(step_at(sec(t)));
    guarded_prune(buffer, c.window, c.t);
    std::vector<Duration> kept;
    for (double t : c.kept) kept.push_back(sec(t));
    EXPECT_EQ(times_of(buffer), kept);
  }

  // Guarded pruning of an empty buffer leaves it empty.
  RingBuffer<double> empty;
  guarded_prune(empty, Duration{}, sec(1));
  EXPECT_TRUE(empty.empty());
}

// Random buffers, some with a last step that lapses before the next time (a gap), against the
// rule: keep every step from the one in force at t (from t itself when none is), and every
// step within the window of the newest.
TEST(GuardedPrune, KeepsWhatTheRuleKeepsOnRandomBuffers) {
  // A fixed seed keeps every case repeatable. Each case holds up to six steps, the first at 0 to 2
  // s and each later one 1 to 3 s after the one before.
  std::mt19937 rng(1216);
  for (int i = 0; i < 2000; ++i) {
    RingBuffer<double> buffer;
    std::vector<Entry> steps;
    std::uint64_t at = rng() % 3;
    for (std::uint64_t n = rng() % 7; n > 0; --n) {
      steps.push_back({Duration::from_secs(at)});
      at += 1 + rng() % 3;
    }
    for (std::size_t k = 0; k < steps.size(); ++k) {
      // Each step is linked to its successor, as insert_step would link them in ascending order.
      if (k + 1 < steps.size()) steps[k].until = steps[k + 1].at;
    }
    // Half the time the last step lapses 1 or 2 s after its timestamp, so a t past that point
    // finds no step in force.
    if (!steps.empty() && rng() % 2) {
      steps.back().until = Duration::from_secs(steps.back().at.secs + 1 + rng() % 2);
    }
    for (const Entry& e : steps) buffer.insert_step(Step<double>{Name(), 0.0, e.at, e.until});
    const Duration window = Duration::from_secs(rng() % 6);
    const Duration t = Duration::from_secs(rng() % 20);
    guarded_prune(buffer, window, t);

    // The model scans every step for the one whose [at, until) holds t.
    std::optional<Duration> in_force;
    for (const Entry& e : steps) {
      if (e.at <= t && t < e.until) in_force = e.at;
    }
    std::vector<Duration> kept;
    for (const Entry& e : steps) {
      const bool from_guard = e.at >= (in_force ? *in_force : t);
      // saturating_sub keeps the difference at zero rather than wrapping.
      const bool in_window = saturating_sub(steps.back().at, e.at) <= window;
      if (from_guard || in_window) kept.push_back(e.at);
    }
    EXPECT_EQ(times_of(buffer), kept) << "case " << i;
  }
}

// A buffer whose steps wrap around the end of its storage.
class WrappedBuffer : public testing::Test {
 protected:
  // Three inserts give a capacity of 4, which the later steps rely on; the ASSERT stops SetUp when
  // that does not hold.
  void SetUp() override {
    for (std::uint64_t i = 0; i < 3; ++i) buffer.insert_step(step_at(Duration::from_secs(10 * i)));
    ASSERT_EQ(buffer.capacity(), 4u);
    // Each round drops the oldest step and appends a newer one, walking the ring round its
    // storage many times without growing it.
    for (std::uint64_t i = 3; i < 1003; ++i) {
      buffer.pop_front();
      buffer.insert_step(step_at(Duration::from_secs(10 * i)));
    }
  }

  // Checks the order of the timestamps, and that each step's until is the next timestamp and the
  // last step's is OPEN.
  void expect_linked(const std::vector<std::uint64_t>& secs) {
    ASSERT_EQ(buffer.size(), secs.size());
    for (std::size_t i = 0; i < secs.size(); ++i) {
      EXPECT_EQ(buffer[i].timestamp, Duration::from_secs(secs[i])) << i;
      EXPECT_EQ(buffer[i].valid_until,
                i + 1 < secs.size() ? Duration::from_secs(secs[i + 1]) : OPEN)
          << i;
    }
  }

  RingBuffer<double> buffer;
};

TEST_F(WrappedBuffer, AppendsAndFrontRemovalsNeverGrow) {
  EXPECT_EQ(buffer.capacity(), 4u);
  expect_linked({10000, 10010, 10020});
}

// The first insert fills the fourth slot without growing; the second meets a full ring, and the
// capacity goes from 4 to 8.
TEST_F(WrappedBuffer, InsertsInTheMiddleOnEitherSide) {
  buffer.insert_step(step_at(Duration::from_secs(10005)));  // nearer the front
  EXPECT_EQ(buffer.capacity(), 4u);
  expect_linked({10000, 10005, 10010, 10020});

  buffer.insert_step(step_at(Duration::from_secs(10015)));  // nearer the back, and full
  EXPECT_EQ(buffer.capacity(), 8u);
  expect_linked({10000, 10005, 10010, 10015, 10020});

  buffer.insert_step(step_at(Duration::from_secs(9995)));
  buffer.insert_step(step_at(Duration::from_secs(10001)));
  expect_linked({9995, 10000, 10001, 10005, 10010, 10015, 10020});
}

// The index bounds follow the standard meaning: lower_bound gives the first step not before t,
// upper_bound the first step after t. At 10003 s both give 1, and at 10005 s they give 1 and 2.
TEST_F(WrappedBuffer, SearchesBothRunsByTimestamp) {
  buffer.insert_step(step_at(Duration::from_secs(10005)));
  // Now [10000, 10005, 10010, 10020] in a full ring that wraps.
  struct Case {
    std::uint64_t t;
    std::size_t lower, upper;
  };
  for (const Case& c :
       {Case{0, 0, 0}, Case{10000, 0, 1}, Case{10003, 1, 1}, Case{10005, 1, 2}, Case{10010, 2, 3},
        Case{10015, 3, 3}, Case{10020, 3, 4}, Case{99999, 4, 4}}) {
    EXPECT_EQ(buffer.lower_bound(Duration::from_secs(c.t)), c.lower) << c.t;
    EXPECT_EQ(buffer.upper_bound(Duration::from_secs(c.t)), c.upper) << c.t;
  }
  ASSERT_TRUE(buffer.zoh_at(Duration::from_secs(10012)));
  EXPECT_EQ(buffer.zoh_at(Duration::from_secs(10012))->timestamp, Duration::from_secs(10010));
}

// A copy holds only as many slots as it has steps, 3 here and not the source's 4, and edits to it
// leave the source unchanged.
TEST_F(WrappedBuffer, CopyIsTightAndIndependent) {
  RingBuffer<double> copy = buffer;
  EXPECT_EQ(copy.capacity(), 3u);
  EXPECT_EQ(entries_of(copy), entries_of(buffer));

  copy.insert_step(step_at(Duration::from_secs(10015)));
  EXPECT_EQ(buffer.size(), 3u);
  EXPECT_EQ(buffer.back().timestamp, Duration::from_secs(10020));

  RingBuffer<double> assigned;
  assigned = copy;
  EXPECT_EQ(assigned.capacity(), copy.size());
  EXPECT_EQ(entries_of(assigned), entries_of(copy));

  // A copy of an empty buffer allocates no slots.
  RingBuffer<double> empty_copy = RingBuffer<double>();
  EXPECT_EQ(empty_copy.capacity(), 0u);
}

// A moved-from buffer keeps neither steps nor storage, while clear keeps the storage and the later
// inserts link as usual.
TEST_F(WrappedBuffer, ClearKeepsCapacityAndMoveEmptiesTheSource) {
  RingBuffer<double> moved = std::move(buffer);
  EXPECT_EQ(moved.size(), 3u);
  EXPECT_EQ(buffer.size(), 0u);  // NOLINT(bugprone-use-after-move): a moved-from buffer is empty
  EXPECT_EQ(buffer.capacity(), 0u);

  moved.clear();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(moved.capacity(), 4u);
  moved.insert_step(step_at(sec(1)));
  moved.insert_step(step_at(sec(2)));
  EXPECT_EQ(entries_of(moved), (std::vector<Entry>{{sec(1), sec(2)}, {sec(2)}}));
}

// back() is writable, so the step at 10010 s can be reopened after the step at 10020 s is popped.
// push_back then adds a step without relinking that one, and it stays OPEN.
TEST_F(WrappedBuffer, OwnersEditBothEnds) {
  buffer.pop_back();
  buffer.back().valid_until = OPEN;
  buffer.push_back({intern("x"), 1.0, Duration::from_secs(20000), Duration::from_secs(20001)});
  EXPECT_EQ(entries_of(buffer),
            (std::vector<Entry>{{Duration::from_secs(10000), Duration::from_secs(10010)},
                                {Duration::from_secs(10010), OPEN},
                                {Duration::from_secs(20000), Duration::from_secs(20001), 1.0}}));
  std::vector<Duration> backwards;
  // Walking backwards from end() checks that decrementing works across the wrapped storage.
  for (auto it = buffer.end(); it != buffer.begin();) backwards.push_back((--it)->timestamp);
  EXPECT_EQ(backwards.front(), Duration::from_secs(20000));
  EXPECT_EQ(backwards.back(), Duration::from_secs(10000));
}

// The straightforward reading of insert_step over a vector, to check the ring against.
void model_insert(std::vector<Entry>& model, Entry e) {
  auto later = std::lower_bound(model.begin(), model.end(), e.at,
                                [](const Entry& m, Duration t) { return m.at < t; });
  if (later != model.end() && later->at == e.at) {
    later->value = e.value;
    return;
  }
  if (later == model.end()) {
    if (!model.empty() && model.back().until == OPEN) model.back().until = e.at;
    model.push_back(e);
    return;
  }
  if (later != model.begin()) std::prev(later)->until = std::min(std::prev(later)->until, e.at);
  e.until = later->at;
  model.insert(later, e);
}

// Of the ten equally likely choices, six insert, two pop the front, one pops the back and one
// prunes. Any of the last three falls through to nothing while the model is empty.
TEST(RingBuffer, AgreesWithAVectorUnderMixedEdits) {
  std::mt19937_64 random(7);
  RingBuffer<double> buffer;
  std::vector<Entry> model;
  for (int round = 0; round < 20000; ++round) {
    const auto choice = random() % 10;
    if (choice < 6) {
      // Mostly near the back, sometimes anywhere in the held span, sometimes repeated.
      const std::uint64_t newest = model.empty() ? 0 : model.back().at.secs;
      // For choices 0 to 2 the time lies within 3 s past the newest step down to 2 s before it;
      // otherwise it lies anywhere from 0 to 3 s past the newest.
      const std::uint64_t back = random() % (choice < 3 ? 6 : newest + 4);
      // Clamping keeps the time at 0 or above: with the newest at 10 and back 13 the time is 0,
      // and with back 2 it is 11.
      const std::uint64_t at = newest + 3 - std::min(back, newest + 3);
      const Entry e{Duration::from_secs(at), OPEN, static_cast<double>(round)};
      model_insert(model, e);
      buffer.insert_step({intern("x"), e.value, e.at, e.until});
    } else if (choice < 8 && !model.empty()) {
      model.erase(model.begin());
      buffer.pop_front();
    } else if (choice < 9 && !model.empty()) {
      model.pop_back();
      buffer.pop_back();
    } else if (!model.empty()) {
      const Duration window = Duration::from_secs(random() % 20);
      const Duration cutoff = saturating_sub(model.back().at, window);
      // The model stays sorted, so dropping every entry before the cutoff matches the ring
      // dropping steps from its front.
      std::erase_if(model, [cutoff](const Entry& m) { return m.at < cutoff; });
      buffer.prune(window);
    }
    ASSERT_EQ(entries_of(buffer), model) << "round " << round;
    ASSERT_GE(buffer.capacity(), buffer.size());
    // Now and then the edits go on in a copy, which holds as many as it copies and so wraps
    // around sooner than a buffer that grew.
    if (round % 53 == 0) {
      RingBuffer<double> copy = buffer;
      ASSERT_EQ(copy.capacity(), model.size()) << "round " << round;
      buffer = std::move(copy);
    }
  }
}

}  // namespace
}  // namespace tavrin
