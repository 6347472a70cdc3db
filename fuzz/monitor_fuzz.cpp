// The monitor on random formulas and random sample streams, one case per seed. Every
// configuration takes a wild stream (NaN, infinities, -0, repeated and late timestamps, bounds
// and times near the largest duration, variables changed or removed, resets and batches):
// every call must end in a result or an internal failure, the monitor still usable, and a reset
// monitor must answer like a new one. A clean stream of the same formula then cross-checks the
// semantics and algorithms: naive against incremental on a regular grid, eager against
// delayed, RoSI against the delayed robustness; and every semantics against a brute-force
// evaluation of the formula's meaning on a case of the reference evaluator.

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fuzz_driver.hpp"
#include "internal_failure.hpp"
#include "monitor.hpp"
#include "parser.hpp"
#include "reference_semantics.hpp"
#include "text_forms.hpp"

namespace tavrin::fuzz {
namespace {

using enum Algorithm;
using enum SignalInterpolation;

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// The step in seconds of grid traces and interval bounds, and of the regular advances in the wild
// stream.
constexpr double GRID = 0.5;

// Totals over the whole process, printed by summary; nothing else reads them.
struct Counts {
  std::uint64_t cases = 0;
  std::uint64_t runs = 0;
  std::uint64_t refused = 0;
  std::uint64_t failures = 0;
  std::uint64_t resets_compared = 0;
  std::uint64_t naive_checked = 0;
  std::uint64_t eager_checked = 0;
  std::uint64_t rosi_checked = 0;
  std::uint64_t rosi_final_late = 0;
  std::uint64_t reference_checked = 0;
  std::uint64_t reference_values = 0;
};
Counts counts;

// Every random choice of a case comes from one generator seeded with the case's seed. The same
// seed gives the same formula, stream and traces only while the calls happen in the same order.
class Maker {
 public:
  explicit Maker(std::uint64_t seed) : random_(seed) {}

  // Uniform over 0 to n-1; n must be at least 1.
  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }
  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
  // One of the nine values -2, -1.5, ..., 2; below(9) = 3 gives -0.5.
  double grid_value() { return static_cast<double>(below(9)) * 0.5 - 2.0; }

  // A formula in the text language; `wild` adds variables and bounds near the largest duration.
  std::string formula(int depth, bool wild) {
    // At depth 0 only leaves (comparisons or constants) are chosen, so the recursion ends. Above
    // depth 0, of the twelve kinds, comparison, Or and G each take two and the rest one.
    const std::size_t kind = depth == 0 ? below(3) : below(12);
    switch (kind) {
      case 0:
      case 1:
        return comparison(wild);
      case 2:
        return below(2) ? "true" : "false";
      case 3:
        return "!(" + formula(depth - 1, wild) + ")";
      case 4:
        return binary(depth, " && ", wild);
      case 5:
      case 6:
        return binary(depth, " || ", wild);
      case 7:
        return binary(depth, " -> ", wild);
      case 8:
        return "F" + interval(wild) + "(" + formula(depth - 1, wild) + ")";
      case 9:
      case 10:
        return "G" + interval(wild) + "(" + formula(depth - 1, wild) + ")";
      default:
        return "(" + formula(depth - 1, wild) + ") U" + interval(wild) + " (" +
               formula(depth - 1, wild) + ")";
    }
  }

  // A value of the wild stream.
  double wild_value() {
    // About 15% of values are one of these, chosen evenly; the rest are grid values.
    constexpr std::array SPECIAL{NaN, INF, -INF, -0.0, 1e308, -1e308, 5e-324};
    return chance(0.15) ? SPECIAL[below(SPECIAL.size())] : grid_value();
  }

  std::mt19937_64& random() { return random_; }

 private:
  std::string comparison(bool wild) {
    std::string text = below(2) ? "x" : "y";
    text += below(2) ? " > " : " < ";
    // Only in wild formulas does 15% of comparisons use the variable a or b instead of a number.
    if (wild && chance(0.15)) return text + (below(2) ? "a" : "b");
    write_plain_float(text, grid_value());
    return text;
  }
  std::string binary(int depth, const char* sign, bool wild) {
    return "(" + formula(depth - 1, wild) + ")" + sign + "(" + formula(depth - 1, wild) + ")";
  }
  // The lower bound is a times 0.5 and the upper bound is b times 0.5, with b at least a, so the
  // interval never runs backward; a = 2 and b = 5 give bounds 1 and 2.5 s. In wild formulas, 5%
  // take one of the large integer texts as the upper end.
  std::string interval(bool wild) {
    const std::size_t a = below(4);
    const std::size_t b = a + below(4);
    std::string text = "[";
    write_plain_float(text, static_cast<double>(a) * GRID);
    text += ", ";
    if (wild && chance(0.05)) {
      constexpr std::array HUGE_ENDS{"1000000000000000000", "9200000000000000000",
                                     "18000000000000000000", "18446744073709551615"};
      text += HUGE_ENDS[below(HUGE_ENDS.size())];
    } else {
      write_plain_float(text, static_cast<double>(b) * GRID);
    }
    return text + "]";
  }

  std::mt19937_64 random_;
};

// One step of the wild stream. samples and batch serve Samples, variable and value serve the
// variable kinds, and Reset reads neither.
struct Action {
  enum class Kind { Samples, SetVariable, RemoveVariable, Reset };
  Kind kind = Kind::Samples;
  std::vector<Step<double>> samples;  // one for a single update, more for a batch
  bool batch = false;
  std::string variable;
  double value = 0.0;
};

// A time in seconds, as the Python layer would convert it; absent if it cannot be converted.
std::optional<Duration> time_of(double secs) {
  try {
    return duration_from_secs(secs);
  } catch (const InternalFailure&) {
    return std::nullopt;
  }
}

std::vector<Action> wild_actions(Maker& maker) {
  std::vector<Action> actions;
  // The last time is kept per signal, so that times mostly advance per signal while some cases
  // repeat or go back.
  std::map<std::string, double> last_time{{"x", 0.0}, {"y", 0.0}};
  const auto sample = [&] {
    const std::string signal = maker.below(2) ? "x" : "y";
    double& last = last_time[signal];
    double secs = last;
    // Six of the ten cases advance by 0.5 or 1 s. One repeats the time, one goes 0.5 s back but
    // not below 0, one jumps near the largest duration, and one moves ahead by a random amount
    // under 2 s.
    switch (maker.below(10)) {
      case 0:
        break;  // the same time again
      case 1:
        secs = std::max(0.0, last - GRID);
        break;  // late
      case 2:
        secs = maker.chance(0.5) ? 1.8e19 : 9.2e18;
        break;  // near the largest duration
      case 3:
        secs = last + std::uniform_real_distribution<double>(0.0, 2.0)(maker.random());
        break;
      default:
        secs = last + GRID * static_cast<double>(1 + maker.below(2));
        break;
    }
    // Only a later time below 1e6 s becomes the new baseline, so a jump near the largest duration
    // stays a single outlier and later samples come back near the earlier times.
    if (secs > last && secs < 1e6) last = secs;
    std::optional<Duration> time = time_of(secs);
    // A time that cannot be converted still gives a sample, at a default Duration.
    return Step<double>{intern(signal), maker.wild_value(), time.value_or(Duration{})};
  };
  // Makes 4 to 31 actions. Of 20 kinds, 14 are single samples and 2 are batches of 0 to 4 samples,
  // so an empty batch can occur. Two set a or b, one removes b (30%) or resets, and one resets.
  for (std::size_t n = 4 + maker.below(28); n > 0; --n) {
    Action action;
    const std::size_t kind = maker.below(20);
    if (kind < 14) {
      action.samples.push_back(sample());
    } else if (kind < 16) {
      action.batch = true;
      for (std::size_t k = maker.below(5); k > 0; --k) action.samples.push_back(sample());
    } else if (kind < 18) {
      action.kind = Action::Kind::SetVariable;
      action.variable = maker.below(2) ? "a" : "b";
      action.value = maker.wild_value();
    } else if (kind < 19) {
      action.kind = maker.chance(0.3) ? Action::Kind::RemoveVariable : Action::Kind::Reset;
      action.variable = "b";
    } else {
      action.kind = Action::Kind::Reset;
    }
    actions.push_back(std::move(action));
  }
  return actions;
}

template <class Y>
std::expected<StlMonitor<Y>, std::string> build(const std::string& formula, Semantics semantics,
                                                Algorithm algorithm,
                                                SignalInterpolation interpolation,
                                                const Variables& variables) {
  auto parsed = parse_formula(formula);
  // Maker's grammar produces every formula here, so a parse failure is a mismatch; a refusal by
  // the builder is instead returned to the caller.
  if (!parsed) report_mismatch("a generated formula does not parse: " + parsed.error().to_string());
  return StlMonitor<Y>::builder()
      .formula(std::move(*parsed))
      .semantics(semantics)
      .algorithm(algorithm)
      .signal_interpolation(interpolation)
      .variables(variables)
      .initialize_signals_to_zero()
      .build();
}

// The newest verdict time of an operator tree in the delayed form, whose verdicts come in
// strictly ascending time unless a constant answers the samples of every signal.
struct Order {
  // checked says whether verdict order is enforced; newest is the latest verdict time seen since
  // the last reset.
  bool checked = false;
  std::optional<Duration> newest;
};

// What one action gave: the debug form of the output, or the failure's message.
template <class Y>
std::string apply(StlMonitor<Y>& monitor, const Action& action, Order& order) {
  // The text is the debug string followed by the text form, so the reset comparison covers both
  // forms. A single-sample action always has exactly one sample, which makes front() valid. While
  // checked, each verdict time must be strictly later than every earlier one; verdicts at 1.0 s
  // and then 1.0 s are a mismatch.
  try {
    if (action.kind == Action::Kind::Reset) {
      monitor.reset();
      return "reset";
    }
    const MonitorOutput<Y> output = action.batch ? monitor.update_batch(action.samples)
                                                 : monitor.process_step(action.samples.front());
    std::string text = output.to_debug_string();
    output.write_text(text);
    if (order.checked) {
      for (const SyncStepResult<Y>& result : output.evaluations) {
        for (const RawOutput<Y>& step : result.outputs) {
          if (order.newest && step.timestamp <= *order.newest) {
            report_mismatch(std::string(text_of(monitor.semantics())) + " " +
                            std::string(text_of(monitor.signal_interpolation())) +
                            ": a verdict at " + std::to_string(to_secs(step.timestamp)) +
                            " s after one at " + std::to_string(to_secs(*order.newest)) + " s:\n" +
                            text);
          }
          order.newest = step.timestamp;
        }
      }
    }
    return text;
  } catch (const InternalFailure& failure) {
    ++counts.failures;
    // What the call changed before it failed stays changed; the order is not checked on.
    order.checked = false;
    return "failure: " + failure.message();
  }
}

template <class Y>
void run_wild(const std::string& formula, Semantics semantics, Algorithm algorithm,
              SignalInterpolation interpolation, const std::vector<Action>& actions) {
  // Variable actions change only this local set, which every later build in this run receives.
  Variables variables;
  variables.set("a", 0.5);
  variables.set("b", -0.5);
  std::optional<StlMonitor<Y>> monitor;
  try {
    auto built = build<Y>(formula, semantics, algorithm, interpolation, variables);
    // The builder refused the configuration, so it is counted and skipped, as there is no monitor
    // to drive.
    if (!built) {
      ++counts.refused;
      return;
    }
    monitor.emplace(std::move(*built));
  } catch (const InternalFailure&) {
    ++counts.failures;
    return;
  }
  ++counts.runs;
  // Built when the monitor is reset, from then on fed alike: a reset monitor is a new one.
  std::optional<StlMonitor<Y>> fresh;
  // The naive evaluator answers each step at its own time less the depth, and the eager form a
  // time as soon as one signal decides it, so their times go back whenever a signal's step
  // comes after a later step of another signal.
  const bool ordered =
      algorithm == Incremental &&
      (semantics == Semantics::DelayedQualitative || semantics == Semantics::DelayedQuantitative) &&
      formula.find("true") == std::string::npos && formula.find("false") == std::string::npos;
  // The fresh monitor's Order{} has checked false, so order is enforced only on the main monitor.
  Order order{.checked = ordered, .newest = std::nullopt};
  Order fresh_order;
  for (const Action& action : actions) {
    // The running monitor is not touched here; the change reaches the monitor built at the next
    // reset.
    if (action.kind == Action::Kind::SetVariable) {
      variables.set(action.variable, action.value);
      continue;
    }
    if (action.kind == Action::Kind::RemoveVariable) {
      variables.remove(action.variable);
      continue;
    }
    const std::string got = apply(*monitor, action, order);
    // apply has already reset the main monitor. A new monitor is built from the current variables,
    // and both the comparison and the main monitor's order check start over, so each reset
    // compares from that point on.
    if (action.kind == Action::Kind::Reset) {
      fresh.reset();
      auto built = build<Y>(formula, semantics, algorithm, interpolation, variables);
      if (!built) report_mismatch("a configuration that built once is refused: " + built.error());
      fresh.emplace(std::move(*built));
      order = Order{.checked = ordered, .newest = std::nullopt};
      fresh_order = Order{};
      continue;
    }
    // Before the first reset there is nothing to compare with. After it, every call goes to both
    // monitors, and their texts, failure messages included, must be equal.
    if (fresh) {
      ++counts.resets_compared;
      const std::string expected = apply(*fresh, action, fresh_order);
      if (got != expected) {
        report_mismatch("after reset, under " + std::string(text_of(semantics)) + "/" +
                        std::string(text_of(algorithm)) + "/" +
                        std::string(text_of(interpolation)) + ":\n" + got + "\na new monitor:\n" +
                        expected);
      }
    }
  }
  // Still usable: a far later sample of each signal and the text form.
  for (const char* signal : {"x", "y"}) {
    // The sample time of 1,000,000 s is later than every baseline, since baselines stay below 1e6
    // s. The result is not compared, but an order mismatch or an exception other than
    // InternalFailure still surfaces.
    Action later;
    later.samples.push_back({intern(signal), 1.0, Duration::from_secs(1'000'000)});
    apply(*monitor, later, order);
  }
  try {
    // The text is dropped; only whether producing it fails matters.
    monitor->to_string();
  } catch (const InternalFailure& failure) {
    report_mismatch("the text form of a monitor that built fails: " + failure.message() +
                    " (formula " + formula + " under " + std::string(text_of(semantics)) + "/" +
                    std::string(text_of(algorithm)) + ")");
  }
}

void run_all_wild(const std::string& formula, const std::vector<Action>& actions) {
  // Sixteen runs over the same actions: two algorithms times two interpolations times four
  // semantics, each semantics with its own value type.
  for (const Algorithm algorithm : {Incremental, Naive}) {
    for (const SignalInterpolation interpolation : {ZeroOrderHold, Linear}) {
      run_wild<double>(formula, Semantics::DelayedQuantitative, algorithm, interpolation, actions);
      run_wild<bool>(formula, Semantics::DelayedQualitative, algorithm, interpolation, actions);
      run_wild<bool>(formula, Semantics::EagerQualitative, algorithm, interpolation, actions);
      run_wild<RobustnessInterval>(formula, Semantics::RobustnessInterval, algorithm, interpolation,
                                   actions);
    }
  }
}

// ---- Cross-checks on clean input

template <class Y>
using Outputs = std::vector<std::pair<Duration, Y>>;

// Feeds the steps one at a time to a monitor with no variables, since clean formulas have none. It
// collects every verdict in arrival order, revisions included.
template <class Y>
Outputs<Y> outputs_of(const std::string& formula, Semantics semantics, Algorithm algorithm,
                      SignalInterpolation interpolation, const std::vector<Step<double>>& steps) {
  auto built = build<Y>(formula, semantics, algorithm, interpolation, Variables());
  if (!built) report_mismatch("a clean configuration is refused: " + built.error());
  Outputs<Y> all;
  for (const Step<double>& step : steps) {
    for (const Step<Y>& verdict : built->process_step(step).verdicts()) {
      all.emplace_back(verdict.timestamp, verdict.value);
    }
  }
  return all;
}

template <class Y>
std::map<Duration, Y> last_per_time(const Outputs<Y>& outputs) {
  std::map<Duration, Y> map;
  for (const auto& [time, value] : outputs) map[time] = value;
  return map;
}

// The temporal depth, read as the root operator's largest lookahead under the delayed quantitative
// incremental build.
Duration depth_of(const std::string& formula) {
  auto built = build<double>(formula, Semantics::DelayedQuantitative, Incremental, ZeroOrderHold,
                             Variables());
  return built->root_operator().get_max_lookahead();
}

std::string value_text(double x) {
  std::string text;
  write_debug_float(text, x);
  return text;
}
std::string value_text(bool x) { return x ? "true" : "false"; }
std::string value_text(const RobustnessInterval& x) {
  return "[" + value_text(x.lo) + ", " + value_text(x.hi) + "]";
}
std::string time_text(Duration t) { return value_text(to_secs(t)); }

// signal value time, one line per step, times in seconds.
std::string trace_text(const std::vector<Step<double>>& steps) {
  std::string text = "\ntrace:\n";
  for (const Step<double>& step : steps) {
    text += std::string(step.signal.view()) + " " + value_text(step.value) + " " +
            time_text(step.timestamp) + "\n";
  }
  return text;
}

// Both signals at every grid point, in a random order at each point.
std::vector<Step<double>> grid_trace(Maker& maker) {
  std::vector<Step<double>> steps;
  // Makes 6 to 17 points, or 12 to 34 steps; 6 points give times 0 to 2.5 s.
  const std::size_t points = 6 + maker.below(12);
  for (std::size_t i = 0; i < points; ++i) {
    const bool x_first = maker.chance(0.5);
    for (const char* signal : x_first ? std::array{"x", "y"} : std::array{"y", "x"}) {
      steps.push_back(
          {intern(signal), maker.grid_value(), duration_from_secs(static_cast<double>(i) * GRID)});
    }
  }
  return steps;
}

// Both signals from time 0, each at its own irregular times, then three rounds of each signal,
// each round later than the last sample by more than the temporal depth, so that every window
// ending within the trace is complete.
std::vector<Step<double>> settled_trace(Maker& maker, Duration depth) {
  std::vector<Step<double>> steps;
  std::map<std::string, double> last{{"x", 0.0}, {"y", 0.0}};
  steps.push_back({intern("x"), maker.grid_value(), Duration{}});
  steps.push_back({intern("y"), maker.grid_value(), Duration{}});
  double now = 0.0;
  for (std::size_t n = 3 + maker.below(20); n > 0; --n) {
    const std::string signal = maker.below(2) ? "x" : "y";
    // Advances by 0, 0.25, 0.5 or 0.75 s. A time not later than this signal's last is skipped, so
    // each signal's times strictly ascend.
    now += 0.25 * static_cast<double>(maker.below(4));
    if (now <= last[signal]) continue;
    last[signal] = now;
    steps.push_back({intern(signal), maker.grid_value(), duration_from_secs(now)});
  }
  // Rounds are depth plus 1 s apart; with depth 1.5 s and now at 2 s, the rounds fall at 4.5, 7
  // and 9.5 s.
  const double after = to_secs(depth) + 1.0;
  for (int round = 1; round <= 3; ++round) {
    now += after;
    for (const char* signal : {"x", "y"}) {
      steps.push_back({intern(signal), maker.grid_value(), duration_from_secs(now)});
    }
  }
  return steps;
}

template <class Y>
void check_naive(const std::string& formula, Semantics semantics,
                 const std::vector<Step<double>>& steps, Duration depth) {
  const auto naive = last_per_time(outputs_of<Y>(formula, semantics, Naive, ZeroOrderHold, steps));
  auto incremental =
      last_per_time(outputs_of<Y>(formula, semantics, Incremental, ZeroOrderHold, steps));
  const Duration last = steps.back().timestamp;
  // Incremental verdicts whose window from t to t plus depth reaches past the last sample are
  // dropped; with the last sample at 5 s and depth 1.5 s, times after 3.5 s go. The maps must then
  // be equal, so naive may give neither other times nor other values.
  std::erase_if(incremental, [&](const auto& entry) { return entry.first + depth > last; });
  ++counts.naive_checked;
  if (naive == incremental) return;
  std::string text = "naive and incremental differ under " + std::string(text_of(semantics)) +
                     " on " + formula + "\ntime: naive / incremental\n";
  // The listing walks only the incremental times, so a naive time missing from them shows only
  // through the inequality above.
  for (const auto& [time, value] : incremental) {
    const auto found = naive.find(time);
    text += time_text(time) + ": " + (found == naive.end() ? "none" : value_text(found->second)) +
            " / " + value_text(value) + "\n";
  }
  report_mismatch(text + trace_text(steps));
}

void check_eager(const std::string& formula, SignalInterpolation interpolation,
                 const std::vector<Step<double>>& steps) {
  const auto delayed = last_per_time(
      outputs_of<bool>(formula, Semantics::DelayedQualitative, Incremental, interpolation, steps));
  const Outputs<bool> eager =
      outputs_of<bool>(formula, Semantics::EagerQualitative, Incremental, interpolation, steps);
  ++counts.eager_checked;
  // Each eager verdict, revisions included, must agree with the delayed value wherever delayed has
  // that time. Eager times that delayed lacks are not checked.
  for (const auto& [time, value] : eager) {
    const auto found = delayed.find(time);
    if (found != delayed.end() && found->second != value) {
      report_mismatch("eager says " + value_text(value) + " at " + time_text(time) + ", delayed " +
                      value_text(found->second) + ", on " + formula + " under " +
                      std::string(text_of(interpolation)) + trace_text(steps));
    }
  }
  const auto eager_times = last_per_time(eager);
  // Every delayed time needs at least one eager verdict.
  for (const auto& [time, value] : delayed) {
    if (!eager_times.contains(time)) {
      report_mismatch("no eager verdict at " + time_text(time) + " (delayed " + value_text(value) +
                      ") on " + formula + " under " + std::string(text_of(interpolation)) +
                      trace_text(steps));
    }
  }
}

void check_rosi(const std::string& formula, const std::vector<Step<double>>& steps) {
  const auto delayed = last_per_time(outputs_of<double>(formula, Semantics::DelayedQuantitative,
                                                        Incremental, ZeroOrderHold, steps));
  const Outputs<RobustnessInterval> rosi = outputs_of<RobustnessInterval>(
      formula, Semantics::RobustnessInterval, Incremental, ZeroOrderHold, steps);
  ++counts.rosi_checked;
  // Every interval given, not only the last one per time, must contain the delayed robustness at
  // that time.
  for (const auto& [time, interval] : rosi) {
    const auto found = delayed.find(time);
    if (found != delayed.end() && !(interval.lo <= found->second && found->second <= interval.hi)) {
      report_mismatch("RoSI interval " + value_text(interval) + " at " + time_text(time) +
                      " leaves out the robustness " + value_text(found->second) + " on " + formula +
                      trace_text(steps));
    }
  }
  const auto final_rosi = last_per_time(rosi);
  for (const auto& [time, value] : delayed) {
    const auto found = final_rosi.find(time);
    // The last interval at a time must have closed to exactly the robustness, for example [0.5,
    // 0.5] for 0.5.
    if (found != final_rosi.end() && found->second == RobustnessInterval{value, value}) continue;
    // A final value that comes only with later input is a known lag; it must then come with
    // one more round of samples past the temporal depth.
    std::vector<Step<double>> more = steps;
    // Adds one more round of both signals with value 0, at depth plus 1 s past the last sample. If
    // that closes the interval, the lag is counted and the function returns, so later delayed
    // times are not looked at.
    const Duration round = steps.back().timestamp + depth_of(formula) + Duration::from_secs(1);
    for (const char* signal : {"x", "y"}) more.push_back({intern(signal), 0.0, round});
    const auto later = last_per_time(outputs_of<RobustnessInterval>(
        formula, Semantics::RobustnessInterval, Incremental, ZeroOrderHold, more));
    const auto again = later.find(time);
    if (again != later.end() && again->second == RobustnessInterval{value, value}) {
      ++counts.rosi_final_late;
      return;
    }
    report_mismatch("final RoSI at " + time_text(time) + " is " +
                    (found == final_rosi.end() ? "missing" : value_text(found->second)) +
                    ", the robustness " + value_text(value) + ", on " + formula +
                    trace_text(steps));
  }
}

void run_clean(Maker& maker) {
  // Depth 1 to 3 with no wild parts, so the clean traces need no variables.
  const std::string formula = maker.formula(1 + static_cast<int>(maker.below(3)), false);
  const Duration depth = depth_of(formula);
  const std::vector<Step<double>> grid = grid_trace(maker);
  // The grid trace serves the naive checks; the settled trace, with its rounds past the depth,
  // serves the eager and RoSI checks.
  check_naive<double>(formula, Semantics::DelayedQuantitative, grid, depth);
  check_naive<bool>(formula, Semantics::DelayedQualitative, grid, depth);
  const std::vector<Step<double>> settled = settled_trace(maker, depth);
  check_eager(formula, ZeroOrderHold, settled);
  check_eager(formula, Linear, settled);
  check_rosi(formula, settled);
}

// ---- Against the brute-force evaluation of the definitions

FormulaPtr definition_of(const reference::Formula& f) {
  using Kind = reference::Formula::Kind;
  using D = FormulaDefinition;
  // Builds the monitor's formula tree straight from the reference formula, recursing into
  // operands, so the text parser plays no part in this check.
  const auto operand = [&](std::size_t i) { return definition_of(f.operands[i]); };
  switch (f.kind) {
    case Kind::Greater:
      return D::make(D::GreaterThan{intern(f.signal), f.threshold});
    case Kind::Less:
      return D::make(D::LessThan{intern(f.signal), f.threshold});
    case Kind::True:
      return D::make(D::True{});
    case Kind::False:
      return D::make(D::False{});
    case Kind::Not:
      return D::make(D::Not{operand(0)});
    case Kind::And:
      return D::make(D::And{operand(0), operand(1)});
    case Kind::Or:
      return D::make(D::Or{operand(0), operand(1)});
    case Kind::Eventually:
      return D::make(D::Eventually{operand(0), f.interval.start, f.interval.end});
    case Kind::Globally:
      return D::make(D::Globally{operand(0), f.interval.start, f.interval.end});
    case Kind::Until:
      return D::make(D::Until{operand(0), operand(1), f.interval.start, f.interval.end});
  }
  // Reached only for a kind the switch does not list. report_mismatch does not return, so no value
  // is needed.
  report_mismatch("a reference formula of an unknown kind");
}

template <class Y>
Outputs<Y> reference_outputs(const reference::Formula& f, Semantics semantics,
                             const reference::Trace& trace) {
  // Only formula and semantics are set; algorithm and interpolation are left at the builder's
  // defaults.
  auto built = StlMonitor<Y>::builder()
                   .formula(definition_of(f))
                   .semantics(semantics)
                   .initialize_signals_to_zero()
                   .build();
  if (!built) report_mismatch("a reference case is refused: " + built.error());
  Outputs<Y> all;
  for (const reference::Sample& sample : trace) {
    for (const Step<Y>& verdict : built->process_step(reference::input_step(sample)).verdicts()) {
      all.emplace_back(verdict.timestamp, verdict.value);
    }
  }
  return all;
}

void check_reference(std::uint64_t seed) {
  // Uses the same seed as the rest of the case. Settling samples are appended before either the
  // monitor or the reference evaluator sees the trace.
  const reference::Case c = reference::random_case(seed, {});
  const reference::Trace trace = reference::with_settling_samples(c.formula, c.trace);
  const reference::Reference meaning(c.formula, trace);
  std::string text;
  ++counts.reference_checked;
  const auto mismatch = [&](const std::string& what, Duration t, const std::string& expected,
                            const std::string& got) {
    report_mismatch(what + " at " + time_text(t) + ": the definitions give " + expected +
                    ", the monitor " + got + ", on " +
                    reference::formula_text<double, false, false>(c.formula) + "\ntrace:\n" +
                    reference::trace_text(trace));
  };
  const auto optional_text = [](const auto& value) {
    return value ? value_text(*value) : std::string("nothing");
  };
  for (const auto& [t, r] :
       reference_outputs<double>(c.formula, Semantics::DelayedQuantitative, trace)) {
    ++counts.reference_values;
    const std::optional<double> expected = meaning.robustness(t);
    // Robustness must be equal exactly, with NaN matching only NaN. A time at which the
    // definitions give nothing counts as a mismatch.
    const bool same = expected && (*expected == r || (std::isnan(*expected) && std::isnan(r)));
    if (!same) mismatch("DelayedQuantitative", t, optional_text(expected), value_text(r));
  }
  for (const Semantics semantics : {Semantics::DelayedQualitative, Semantics::EagerQualitative}) {
    for (const auto& [t, v] : reference_outputs<bool>(c.formula, semantics, trace)) {
      ++counts.reference_values;
      const std::optional<bool> expected = meaning.verdict(t);
      // Both qualitative semantics, eager verdicts included, must match the defined verdict at
      // every time they answer.
      if (!expected || *expected != v) {
        mismatch(std::string(text_of(semantics)), t, optional_text(expected), value_text(v));
      }
    }
  }
  for (const auto& [t, interval] :
       reference_outputs<RobustnessInterval>(c.formula, Semantics::RobustnessInterval, trace)) {
    ++counts.reference_values;
    const std::optional<double> expected = meaning.robustness(t);
    // An interval is checked only where a robustness that is not NaN exists, and it must then
    // contain that value.
    if (expected && !std::isnan(*expected) &&
        !(interval.lo <= *expected && *expected <= interval.hi)) {
      mismatch("Rosi", t, value_text(*expected), value_text(interval));
    }
  }
}

// An input that is wholly a decimal number is its own seed, so "42" gives 42. Anything else, such
// as "42x", is hashed, so corpus files need not be numbers.
std::uint64_t seed_of(std::string_view input) {
  std::uint64_t seed = 0;
  const auto [end, error] = std::from_chars(input.data(), input.data() + input.size(), seed);
  if (error == std::errc() && end == input.data() + input.size()) return seed;
  return std::hash<std::string_view>{}(input);
}

// Each input is a random 64-bit number in decimal, which seed_of reads back as that same seed; the
// corpus is not used.
std::string make_input(std::mt19937_64& random, std::span<const std::string>) {
  return std::to_string(random());
}

// The reference check runs before Maker is made. Maker's calls then go formula, wild actions,
// clean checks, and changing that order changes which case a seed gives.
void run(std::string_view input) {
  const std::uint64_t seed = seed_of(input);
  check_reference(seed);
  Maker maker(seed);
  ++counts.cases;
  const std::string formula = maker.formula(1 + static_cast<int>(maker.below(3)), true);
  run_all_wild(formula, wild_actions(maker));
  run_clean(maker);
}

std::string summary() {
  return std::to_string(counts.cases) + " cases, " + std::to_string(counts.runs) +
         " monitors run, " + std::to_string(counts.refused) + " configurations refused, " +
         std::to_string(counts.failures) + " internal failures, " +
         std::to_string(counts.resets_compared) + " calls after reset compared, " +
         std::to_string(counts.naive_checked) + " naive, " + std::to_string(counts.eager_checked) +
         " eager and " + std::to_string(counts.rosi_checked) + " RoSI cross-checks (" +
         std::to_string(counts.rosi_final_late) + " with a final value only after more input), " +
         std::to_string(counts.reference_checked) + " cases and " +
         std::to_string(counts.reference_values) + " values against the reference";
}

}  // namespace
}  // namespace tavrin::fuzz

// The Target fields in order: name, input maker, runner, summary.
int main(int argc, char** argv) {
  return tavrin::fuzz::run_target(
      argc, argv, {"monitor", tavrin::fuzz::make_input, tavrin::fuzz::run, tavrin::fuzz::summary});
}
