/*
 * Tests Not by placing it over a scripted child that returns fixed outputs and fixed query
 * answers. Each test feeds one step through run or update and checks that values are negated,
 * renamed to "output", and given Duration::MAX validity. Query tests check that reach comes back
 * swapped, that other answers pass through, and that clone and reset reach the child. The last
 * test puts Not over a real Atomic comparison.
 */
#include "operators/not_operator.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "operators/atomic_operators.hpp"
#include "test_support.hpp"

namespace tavrin {
namespace {

// A child whose every answer is given; it writes each reset into a shared log under its name.
template <class Y>
class Scripted final : public StlOperatorTrait<Y> {
 public:
  // What each overridden query of Scripted returns unchanged; outputs are appended whole at every
  // update, whatever the step.
  struct Script {
    std::vector<Step<Y>> outputs;
    std::pair<Duration, Duration> reach;
    std::optional<Duration> known_through;
    Duration lookahead;
    std::size_t total_size = 0;
  };

  // log_ is written on every reset, so a Scripted built with a null log must never be reset.
  Scripted(Script script, std::string name, std::vector<std::string>* log)
      : script_(std::move(script)), name_(std::move(name)), log_(log) {}

  // The clone shares the log and has " clone" added to its name, so its reset can be told apart
  // from the original's in the log.
  std::unique_ptr<StlOperatorTrait<Y>> clone() const override {
    return std::make_unique<Scripted>(script_, name_ + " clone", log_);
  }
  void write_text(std::string& out) const override { out += name_; }
  NameSet get_signal_identifiers() override { return {intern("a"), intern("b")}; }
  // Appends rather than replaces, so entries a parent already put in out stay ahead of the
  // child's.
  void update(const Step<double>&, std::vector<Step<Y>>& out) override {
    out.insert(out.end(), script_.outputs.begin(), script_.outputs.end());
  }
  Duration get_max_lookahead() const override { return script_.lookahead; }
  std::pair<Duration, Duration> reach() const override { return script_.reach; }
  void reset() override { log_->push_back("reset " + name_); }
  std::optional<Duration> known_through() const override { return script_.known_through; }
  std::size_t total_size() const override { return script_.total_size; }

 private:
  Script script_;
  std::string name_;
  std::vector<std::string>* log_;
};

// Only the outputs are scripted; the other slots keep their defaults.
template <class Y>
Not<Y> negation_of(std::vector<Step<Y>> outputs, std::vector<std::string>* log = nullptr) {
  typename Scripted<Y>::Script script;
  script.outputs = std::move(outputs);
  return Not<Y>(std::make_unique<Scripted<Y>>(std::move(script), "child", log));
}

// Two outputs at 1 s as a RoSI child gives them, then one at 2 s; the child's own naming and
// validity are not passed on.
template <class Y>
std::vector<Step<Y>> child_outputs(Y first, Y second, Y third) {
  // The first step has its own signal name and a finite validity, and the second has neither set,
  // so the tests show Not renames each one and resets its validity.
  return {{intern("inner"), first, sec(1), sec(2)},
          {output_name(), second, sec(1)},
          {output_name(), third, sec(2), sec(3)}};
}

template <class Y>
void expect_outputs(const std::vector<Step<Y>>& steps, const std::vector<Duration>& times) {
  ASSERT_EQ(steps.size(), times.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].signal, "output");
    EXPECT_EQ(steps[i].timestamp, times[i]);
    EXPECT_EQ(steps[i].valid_until, Duration::MAX);
  }
}

// The timestamps of child_outputs in order; Not keeps both outputs at 1 s rather than merging
// them.
const std::vector<Duration> CHILD_TIMES{sec(1), sec(1), sec(2)};

TEST(Not, FlipsTheSignBitOfFloats) {
  struct Case {
    double child, negated;
  };
  for (const Case& c : {Case{0.0, -0.0}, Case{-0.0, 0.0}, Case{INF, -INF}, Case{-INF, INF},
                        Case{2.5, -2.5}, Case{NaN, -NaN}}) {
    Not<double> negation = negation_of<double>(child_outputs(c.child, c.child, c.child));
    const std::vector<Step<double>> outputs = run(negation, {intern("x"), 0.0, sec(1)});
    expect_outputs(outputs, CHILD_TIMES);
    for (const Step<double>& s : outputs) {
      EXPECT_EQ(std::signbit(s.value), std::signbit(c.negated)) << c.child;
      EXPECT_TRUE(s.value == c.negated || (std::isnan(s.value) && std::isnan(c.negated)))
          << c.child;
    }
  }
}

TEST(Not, NegatesBooleansAndIntervalsOneForOne) {
  Not<bool> booleans = negation_of<bool>(child_outputs(true, false, true));
  const std::vector<Step<bool>> verdicts = run(booleans, {intern("x"), 0.0, sec(1)});
  expect_outputs(verdicts, CHILD_TIMES);
  EXPECT_EQ((std::vector<bool>{verdicts[0].value, verdicts[1].value, verdicts[2].value}),
            (std::vector<bool>{false, true, false}));

  // Negation maps [lo, hi] to [-hi, -lo]. For example, {1, 2} becomes {-2, -1}, and {-INF, 3}
  // becomes {-3, INF}.
  Not<RobustnessInterval> intervals = negation_of<RobustnessInterval>(
      child_outputs<RobustnessInterval>({-INF, INF}, {1.0, 2.0}, {-INF, 3.0}));
  const std::vector<Step<RobustnessInterval>> bounds = run(intervals, {intern("x"), 0.0, sec(1)});
  expect_outputs(bounds, CHILD_TIMES);
  EXPECT_EQ(bounds[0].value, (RobustnessInterval{-INF, INF}));
  EXPECT_EQ(bounds[1].value, (RobustnessInterval{-2.0, -1.0}));
  EXPECT_EQ(bounds[2].value, (RobustnessInterval{-3.0, INF}));
}

// A parent's list may already hold its other child's outputs; those stay as they were.
TEST(Not, NegatesOnlyWhatItsChildAppends) {
  Not<bool> negation = negation_of<bool>({{intern("inner"), true, sec(2)}});
  // A sibling's step already in the list; its value and validity must come out untouched.
  std::vector<Step<bool>> out{{intern("sibling"), true, sec(1), sec(2)}};
  negation.update({intern("x"), 0.0, sec(2)}, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].signal, "sibling");
  EXPECT_TRUE(out[0].value);
  EXPECT_EQ(out[0].valid_until, sec(2));
  EXPECT_FALSE(out[1].value);
  EXPECT_EQ(out[1].signal, "output");
}

TEST(Not, PassesTheChildsSlotsOn) {
  std::vector<std::string> log;
  typename Scripted<bool>::Script script;
  script.reach = {sec(0), sec(5)};
  script.known_through = sec(7);
  script.lookahead = sec(3);
  script.total_size = 100;
  Not<bool> negation(std::make_unique<Scripted<bool>>(script, "child", &log));

  // Negating swaps the two parts of the reach: the child's {0 s, 5 s} comes back as {5 s, 0 s}.
  EXPECT_EQ(negation.reach(), (std::pair{sec(5), sec(0)}));
  EXPECT_EQ(negation.known_through(), sec(7));
  EXPECT_EQ(negation.get_max_lookahead(), sec(3));
  // The child reports 100, so Not adds 32 of its own.
  EXPECT_EQ(negation.total_size(), 132u);
  EXPECT_EQ(negation.get_signal_identifiers(), (NameSet{intern("a"), intern("b")}));
  std::string text;
  negation.write_text(text);
  EXPECT_EQ(text, "¬(child)");

  // An absent known_through stays absent rather than becoming a default time.
  script.known_through.reset();
  Not<bool> silent(std::make_unique<Scripted<bool>>(script, "child", &log));
  EXPECT_EQ(silent.known_through(), std::nullopt);
}

TEST(Not, CloneAndResetReachTheirOwnSubtree) {
  std::vector<std::string> log;
  Not<double> negation = negation_of<double>({}, &log);
  const std::unique_ptr<StlOperatorTrait<double>> copy = negation.clone();
  copy->reset();
  negation.reset();
  // The log keeps call order: the clone was reset first and carries its own name, so the
  // original's child was not reset through the clone.
  EXPECT_EQ(log, (std::vector<std::string>{"reset child clone", "reset child"}));
  std::string text;
  copy->write_text(text);
  EXPECT_EQ(text, "¬(child clone)");
}

TEST(Not, OverAComparison) {
  Variables variables;
  Not<double> negation(
      std::make_unique<Atomic<double>>(Predicate{Predicate::GreaterThan{intern("x"), 1.0}}, false));
  // At x = 1 the comparison x > 1 yields 0.0, and its negation is -0.0. That value equals 0.0
  // under ==, so only signbit shows it was negated.
  const std::vector<Step<double>> outputs = run(negation, {intern("x"), 1.0, sec(4)});
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_TRUE(std::signbit(outputs[0].value));
  EXPECT_EQ(outputs[0].value, 0.0);
  std::string text;
  negation.write_text(text);
  EXPECT_EQ(text, "¬(x > 1)");

  // The variable map is empty, so the comparison cannot find v and the update fails; the failure
  // passes up through Not unchanged.
  Not<bool> missing(std::make_unique<Atomic<bool>>(
      Predicate{Predicate::LessThanVar{intern("x"), intern("v"), variables}}, false));
  EXPECT_EQ(failure_of([&] { run(missing, {intern("x"), 1.0, sec(4)}); }),
            "Variable 'v' not found in context");
}

}  // namespace
}  // namespace tavrin
