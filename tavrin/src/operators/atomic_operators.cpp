/*
 * Implements the comparison leaf of the operator tree and its predicate helpers. `AtomicCore`
 * reads the predicate's test, threshold and signal once at construction, so a sample needs no
 * variant visit. For plain predicates, `Atomic<Y>::update` compares inline. For the rest it goes
 * through `take_sample`, which also returns a constant's verdict or reads a variable's threshold.
 * Under interpolation, `crossing_before` keeps the previous sample's time, value and whether it
 * sat exactly on the threshold. That state lets it emit an extra step where the verdict changed
 * between samples; `reset` drops it.
 */
#include "operators/atomic_operators.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "comparison_text.hpp"
#include "internal_failure.hpp"
#include "overloaded.hpp"

namespace tavrin {

namespace {

// The robustness of `True` and `False`, which hold or fail by any margin.
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr Duration ONE_NANO = Duration::from_nanos(1);
// Float seconds at or above this do not convert to a duration.
const double UNCONVERTIBLE_SECS = std::ldexp(1.0, 64);

// What a sample is compared against: the threshold, or the variable's value as it stands now.
double current_threshold(const Predicate& predicate) {
  // A variable missing from the table ends the evaluation through `fail` rather than giving a
  // value.
  auto variable_value = [](Name variable, const Variables& variables) {
    const std::optional<double> value = variables.get(variable.view());
    if (!value) fail("Variable '" + std::string(variable.view()) + "' not found in context");
    return *value;
  };
  // `True` and `False` give 0.0, which `take_sample` never reads because it returns before
  // comparing.
  return std::visit(
      Overloaded{
          [](const Predicate::LessThan& p) { return p.threshold; },
          [](const Predicate::GreaterThan& p) { return p.threshold; },
          [&](const Predicate::LessThanVar& p) { return variable_value(p.variable, p.variables); },
          [&](const Predicate::GreaterThanVar& p) {
            return variable_value(p.variable, p.variables);
          },
          [](const auto&) { return 0.0; },
      },
      predicate.kind);
}

// A verdict that becomes true holds from one nanosecond after the crossing, since the signal
// equals the threshold at the crossing itself; it is worth a step only before the new sample.
std::optional<Duration> one_after(Duration crossing, Duration sample_time) {
  // Example: a crossing at 5 s with the next sample at 6 s gives 5 s + 1 ns. A crossing at 6 s - 1
  // ns gives nothing, because the sample step itself carries that verdict.
  const Duration first_true = crossing + ONE_NANO;
  if (first_true < sample_time) return first_true;
  return std::nullopt;
}

}  // namespace

const Name* Predicate::signal() const noexcept {
  return std::visit(Overloaded{
                        [](const True&) -> const Name* { return nullptr; },
                        [](const False&) -> const Name* { return nullptr; },
                        [](const auto& p) -> const Name* { return &p.signal; },
                    },
                    kind);
}

void Predicate::write_text(std::string& out) const {
  std::visit(
      Overloaded{
          [&](const LessThan& p) { write_threshold_comparison(out, p.signal, '<', p.threshold); },
          [&](const GreaterThan& p) {
            write_threshold_comparison(out, p.signal, '>', p.threshold);
          },
          [&](const LessThanVar& p) { write_variable_comparison(out, p.signal, '<', p.variable); },
          [&](const GreaterThanVar& p) {
            write_variable_comparison(out, p.signal, '>', p.variable);
          },
          [&](const True&) { out += "True"; },
          [&](const False&) { out += "False"; },
      },
      kind);
}

std::optional<Duration> crossing_time(Duration t0, Duration t1, double x0, double x1, double c) {
  // No span, no crossing: the times must be subtractable with `checked_sub`.
  const std::optional<Duration> span = checked_sub(t1, t0);
  if (!span) return std::nullopt;
  // Example: x0 = 0, x1 = 4, c = 1 over 0 s to 2 s gives fraction 0.25, offset 0.5 s, tc = 0.5 s.
  // Equal x0 and x1 make the fraction infinite or NaN, which is rejected.
  const double fraction = (c - x0) / (x1 - x0);
  if (!std::isfinite(fraction)) return std::nullopt;
  const double offset = std::clamp(fraction, 0.0, 1.0) * to_secs(*span);
  // Written negated so that a non-finite offset is rejected too.
  if (!(offset < UNCONVERTIBLE_SECS)) return std::nullopt;
  const Duration tc = t0 + duration_from_secs(offset);
  // A clamped fraction lands on t0 or t1, which the strict test drops.
  if (t0 < tc && tc < t1) return tc;
  return std::nullopt;
}

// Interpolation is kept only for predicates with a signal. Plain means a fixed-threshold
// comparison without interpolation.
AtomicCore::AtomicCore(Predicate predicate, bool interpolate)
    : predicate_(std::move(predicate)),
      test_(std::visit(Overloaded{
                           [](const Predicate::LessThan&) { return Test::Less; },
                           [](const Predicate::LessThanVar&) { return Test::Less; },
                           [](const Predicate::GreaterThan&) { return Test::Greater; },
                           [](const Predicate::GreaterThanVar&) { return Test::Greater; },
                           [](const Predicate::True&) { return Test::True; },
                           [](const Predicate::False&) { return Test::False; },
                       },
                       predicate_.kind)),
      variable_(std::holds_alternative<Predicate::LessThanVar>(predicate_.kind) ||
                std::holds_alternative<Predicate::GreaterThanVar>(predicate_.kind)),
      interpolate_(interpolate && predicate_.signal()),
      plain_((test_ == Test::Greater || test_ == Test::Less) && !variable_ && !interpolate_) {
  if (const Name* signal = predicate_.signal()) signal_ = *signal;
  // Fixed thresholds are read once. Variable ones are read at every sample in `take_sample`.
  if (!variable_) threshold_ = current_threshold(predicate_);
}

// Inlined into each update: without interpolation a sample is a few instructions.
[[gnu::always_inline]] inline bool AtomicCore::take_sample(const Step<double>& step,
                                                           SampleOutcome& outcome) {
  // Constants answer every step, whatever its signal.
  if (test_ == Test::True || test_ == Test::False) {
    const bool holds = test_ == Test::True;
    outcome = {holds ? INF : -INF, holds, std::nullopt};
    return true;
  }
  if (step.signal != signal_) return false;

  const double c = variable_ ? current_threshold(predicate_) : threshold_;
  outcome = compare(step.value, c);
  // Updates the remembered sample even when no crossing is found.
  if (interpolate_) outcome.crossing = crossing_before(step, c);
  return true;
}

std::optional<Duration> AtomicCore::crossing_before(const Step<double>& step, double c) {
  const bool greater = test_ == Test::Greater;
  auto holds = [c, greater](double v) { return greater ? v > c : v < c; };
  const double x = step.value;
  const bool holds_now = holds(x);
  std::optional<Duration> crossing;
  // Everything that can fail comes before the state changes.
  if (last_time_) {
    // The last sample equalled c, so under strict comparison it failed there. If this one holds,
    // the verdict held from one nanosecond after it.
    if (at_threshold_) {
      if (holds_now) crossing = one_after(*last_time_, step.timestamp);
    } else if (holds(last_value_) != holds_now) {
      const std::optional<Duration> tc =
          crossing_time(*last_time_, step.timestamp, last_value_, x, c);
      if (tc) crossing = holds_now ? one_after(*tc, step.timestamp) : tc;
    }
  }
  last_time_ = step.timestamp;
  last_value_ = x;
  at_threshold_ = x == c;
  return crossing;
}

// Without `last_time_` the next sample finds no crossing; `last_value_` is read only while
// `last_time_` is set.
void AtomicCore::reset() noexcept {
  last_time_.reset();
  at_threshold_ = false;
}

template <class Y>
NameSet Atomic<Y>::get_signal_identifiers() {
  NameSet signals;
  if (const Name* signal = core_.predicate().signal()) signals.insert(*signal);
  return signals;
}

template <class Y>
SignalLookaheads Atomic<Y>::signal_lookaheads() {
  SignalLookaheads all;
  // An atomic reads only the sample at its own time, so its lookahead is zero.
  if (const Name* signal = core_.predicate().signal()) all.emplace_back(*signal, Duration{});
  return all;
}

template <class Y>
void Atomic<Y>::update(const Step<double>& step, std::vector<Step<Y>>& out) {
  if (!core_.plain()) {
    update_other(step, out);
    return;
  }
  // Plain path: steps of other signals give no output.
  if (step.signal != core_.signal()) return;
  const SampleOutcome outcome = core_.compare(step.value);
  out.emplace_back(output_, RobustnessSemantics<Y>::from_sample(outcome.robustness, outcome.holds),
                   step.timestamp);
}

template <class Y>
void Atomic<Y>::update_other(const Step<double>& step, std::vector<Step<Y>>& out) {
  SampleOutcome outcome;
  if (!core_.take_sample(step, outcome)) return;
  const Y value = RobustnessSemantics<Y>::from_sample(outcome.robustness, outcome.holds);
  // The crossing step comes before the sample step and carries the same value, so outputs stay
  // ascending.
  if (outcome.crossing) out.emplace_back(output_, value, *outcome.crossing);
  out.emplace_back(output_, value, step.timestamp);
}

// Explicit instantiations for the three value kinds, matching the header's extern declarations.
template class Atomic<double>;
template class Atomic<bool>;
template class Atomic<RobustnessInterval>;

}  // namespace tavrin
