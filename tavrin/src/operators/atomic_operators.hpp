#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "duration.hpp"
#include "interner.hpp"
#include "operator_interface.hpp"
#include "robustness.hpp"
#include "step.hpp"
#include "variables.hpp"

namespace tavrin {

// The comparison of an `Atomic`. Comparisons are strict, so NaN never holds; a variable is
// read from the shared table at every use.
struct Predicate {
  struct LessThan {
    Name signal;
    double threshold;
  };
  struct GreaterThan {
    Name signal;
    double threshold;
  };
  struct LessThanVar {
    Name signal;
    Name variable;
    Variables variables;
  };
  struct GreaterThanVar {
    Name signal;
    Name variable;
    Variables variables;
  };
  struct True {};
  struct False {};

  using Kind = std::variant<LessThan, GreaterThan, LessThanVar, GreaterThanVar, True, False>;

  Kind kind;

  // The compared signal; none for `True` and `False`.
  const Name* signal() const noexcept;
  // x < 1, speed > $limit, True
  void write_text(std::string& out) const;
};

// The time at which the straight line from (t0, x0) to (t1, x1) reaches c, if it does so
// strictly between t0 and t1.
std::optional<Duration> crossing_time(Duration t0, Duration t1, double x0, double x1, double c);

// What one sample gives, whatever the value kind.
struct SampleOutcome {
  double robustness = 0.0;
  bool holds = false;
  // Under linear interpolation, the first moment between the two samples at which the new
  // verdict holds.
  std::optional<Duration> crossing;
};

// The state of an `Atomic` that does not depend on the value kind.
class AtomicCore {
 public:
  AtomicCore(Predicate predicate, bool interpolate);

  // Compares the sample into `outcome` and, under interpolation, remembers it for the next
  // crossing. False for a sample of another signal, which changes nothing.
  bool take_sample(const Step<double>& step, SampleOutcome& outcome);
  // Whether the predicate compares its signal against a fixed threshold without
  // interpolation, so that a sample is `compare(step.value)` alone.
  bool plain() const noexcept { return plain_; }
  const Name& signal() const noexcept { return signal_; }
  SampleOutcome compare(double x) const noexcept { return compare(x, threshold_); }
  const Predicate& predicate() const noexcept { return predicate_; }
  void reset() noexcept;

 private:
  // The predicate's kind and operands, read out once so that a sample needs no visit.
  enum class Test : unsigned char { Greater, Less, True, False };

  SampleOutcome compare(double x, double c) const noexcept {
    const bool greater = test_ == Test::Greater;
    return {greater ? x - c : c - x, greater ? x > c : x < c, std::nullopt};
  }

  // Under interpolation: where the verdict changed since the last sample, which this
  // sample, compared against c, then becomes.
  std::optional<Duration> crossing_before(const Step<double>& step, double c);

  Predicate predicate_;
  Test test_;
  // Whether the threshold is a variable's, read at every sample.
  bool variable_;
  Name signal_;
  double threshold_ = 0.0;
  std::optional<Duration> last_time_;
  double last_value_ = 0.0;
  bool interpolate_;
  bool plain_;
  bool at_threshold_ = false;
};

// The leaf of the operator tree: a comparison of one signal's samples, or a constant.
template <class Y>
class Atomic final : public StlOperatorTrait<Y> {
 public:
  // `interpolate` applies to the four comparisons only.
  Atomic(Predicate predicate, bool interpolate) : core_(std::move(predicate), interpolate) {}

  std::unique_ptr<StlOperatorTrait<Y>> clone() const override {
    return std::make_unique<Atomic>(*this);
  }
  void write_text(std::string& out) const override { core_.predicate().write_text(out); }
  NameSet get_signal_identifiers() override;
  SignalLookaheads signal_lookaheads() override;
  void update(const Step<double>& step, std::vector<Step<Y>>& out) override;
  Duration get_max_lookahead() const override { return {}; }
  std::pair<Duration, Duration> reach() const override { return {}; }
  void reset() override { core_.reset(); }
  std::optional<Duration> known_through() const override { return std::nullopt; }
  std::size_t total_size() const override { return 80; }

 private:
  // The samples of predicates that are not plain, out of line so that the plain ones stay
  // short.
  [[gnu::noinline]] void update_other(const Step<double>& step, std::vector<Step<Y>>& out);

  AtomicCore core_;
  // Interned names live as long as the process, so one read at construction serves every
  // sample, whichever thread feeds it.
  Name output_ = output_name();
};

extern template class Atomic<double>;
extern template class Atomic<bool>;
extern template class Atomic<RobustnessInterval>;

}  // namespace tavrin
