// Random small formulas over random traces, fed through the operator tree of each form and
// checked against a brute-force evaluation of the formula's meaning.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "operators/until_operator.hpp"
#include "paths_test_support.hpp"
#include "reference_semantics.hpp"
#include "robustness.hpp"
#include "test_support.hpp"
#include "text_forms.hpp"

namespace tavrin::reference {
namespace {

const int CASES_PER_FORM = random_cases(400);
constexpr int REPORTED_PER_FORM = 3;

struct Violation {
  std::string property;  // a short name; shrinking keeps a case only while it breaks the same
  std::string detail;    // where, what was expected, what came
};

template <class Y>
using Outputs = std::vector<std::vector<Step<Y>>>;  // the outputs of each input sample

template <class Y, bool EAGER, bool ROSI>
Outputs<Y> run_trace(const Case& c) {
  const OperatorPtr<Y> root = build_operator_tree<Y, EAGER, ROSI>(c.formula);
  Outputs<Y> outputs(c.trace.size());
  for (std::size_t k = 0; k < c.trace.size(); ++k) root->update(input_step(c.trace[k]), outputs[k]);
  return outputs;
}

std::string text_of(double x) {
  std::string text;
  write_plain_float(text, x);
  return text;
}
std::string text_of(bool x) { return x ? "true" : "false"; }
std::string text_of(RobustnessInterval x) {
  return '[' + text_of(x.lo) + ", " + text_of(x.hi) + ']';
}
template <class V>
std::string text_of(const std::optional<V>& x) {
  return x ? text_of(*x) : "no value";
}

std::string where(const Trace& trace, std::size_t k, Duration t) {
  const Sample& s = trace[k];
  return "after sample " + std::to_string(k) + " (" + s.signal + ' ' + text_of(s.value) + " at " +
         seconds_text(s.time) + " s), time " + seconds_text(t) + " s: ";
}

// Every time whose windows are complete after sample k has come, and none comes late.
std::optional<Violation> check_complete(const Case& c, const Reference& ref, std::size_t k,
                                        const std::set<Duration>& seen) {
  const std::optional<Duration> final = ref.final_through(k);
  if (!final) return std::nullopt;
  for (const Duration t : ref.times()) {
    if (t > *final) break;
    if (!seen.contains(t)) {
      return Violation{"missing", where(c.trace, k, t) +
                                      "its windows are complete (the input is known through " +
                                      seconds_text(*final) +
                                      " s at the root), but it was "
                                      "never emitted"};
    }
  }
  return std::nullopt;
}

// Delayed form: every output is the formula's value at its time, in strictly increasing time
// (unless a constant breaks the order), only once every window is complete, and every time is
// emitted once its windows are.
template <class Y>
std::optional<Violation> check_delayed(const Case& c) {
  const Reference ref(c.formula, c.trace);
  const Outputs<Y> outputs = run_trace<Y, false, false>(c);
  const bool ordered = !has_constant(c.formula);
  std::set<Duration> seen;
  std::optional<Duration> previous;
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    for (const Step<Y>& out : outputs[k]) {
      const Duration t = out.timestamp;
      if (ordered && previous && t <= *previous) {
        return Violation{
            "order", where(c.trace, k, t) + "emitted after time " + seconds_text(*previous) + " s"};
      }
      previous = t;
      seen.insert(t);
      if (!std::binary_search(ref.times().begin(), ref.times().end(), t)) {
        return Violation{"time", where(c.trace, k, t) + "not an evaluation time of the formula"};
      }
      const std::optional<Duration> fixed = ref.fixed_through(k);
      if (!fixed || t > *fixed) {
        return Violation{"early", where(c.trace, k, t) + "emitted " + text_of(out.value) +
                                      " before its windows are complete"};
      }
      const std::optional<Y> expected = value_at<Y>(ref, t);
      if (!expected || !same_value(*expected, out.value)) {
        return Violation{"value", where(c.trace, k, t) + "expected " + text_of(expected) +
                                      ", got " + text_of(out.value)};
      }
    }
    if (auto v = check_complete(c, ref, k, seen)) return v;
  }
  return std::nullopt;
}

// Eager form: every output is the verdict at its time, a time never comes back with another
// verdict, and a time never comes later than its delayed output or its complete windows.
std::optional<Violation> check_eager(const Case& c) {
  const Reference ref(c.formula, c.trace);
  const Outputs<bool> eager = run_trace<bool, true, false>(c);
  const Outputs<bool> delayed = run_trace<bool, false, false>(c);
  std::map<Duration, bool> verdicts;
  std::set<Duration> seen;
  for (std::size_t k = 0; k < eager.size(); ++k) {
    for (const Step<bool>& out : eager[k]) {
      const Duration t = out.timestamp;
      if (!std::binary_search(ref.times().begin(), ref.times().end(), t)) {
        return Violation{"time", where(c.trace, k, t) + "not an evaluation time of the formula"};
      }
      const std::optional<bool> expected = ref.verdict(t);
      if (!expected || *expected != out.value) {
        return Violation{"value", where(c.trace, k, t) + "expected " + text_of(expected) +
                                      ", got " + text_of(out.value)};
      }
      const auto [earlier, first] = verdicts.insert({t, out.value});
      if (!first && earlier->second != out.value) {
        return Violation{"changed", where(c.trace, k, t) + "emitted " + text_of(earlier->second) +
                                        " before, now " + text_of(out.value)};
      }
      seen.insert(t);
    }
    for (const Step<bool>& out : delayed[k]) {
      if (!seen.contains(out.timestamp)) {
        return Violation{"late", where(c.trace, k, out.timestamp) +
                                     "the delayed form emits it now, the eager form has not yet"};
      }
    }
    if (auto v = check_complete(c, ref, k, seen)) return v;
  }
  return std::nullopt;
}

bool contains(RobustnessInterval iv, double r) {
  return (std::isnan(iv.lo) || iv.lo <= r) && (std::isnan(iv.hi) || r <= iv.hi);
}

// Whether `now` is narrower than or equal to `before`, NaN bounds aside.
bool narrows(RobustnessInterval before, RobustnessInterval now) {
  const bool lo_ok = std::isnan(before.lo) || std::isnan(now.lo) || now.lo >= before.lo;
  const bool hi_ok = std::isnan(before.hi) || std::isnan(now.hi) || now.hi <= before.hi;
  return lo_ok && hi_ok;
}

std::optional<Violation> check_rosi_settled(const Case& c, const Trace& longer);

// RoSI form: every interval holds the robustness at its time, a time's intervals only narrow,
// and a time whose windows are complete ends at that robustness exactly, emitted rather than
// only held: as soon as the delayed form emits it, and at the latest once enough input has
// followed (the trace is followed by settling samples).
std::optional<Violation> check_rosi(const Case& c) {
  const Trace longer = with_settling_samples(c.formula, c.trace);
  std::optional<Violation> v = check_rosi_settled(c, longer);
  if (v) {
    std::string settling = "then settling samples (signal value time):\n";
    settling += trace_text(
        Trace(longer.begin() + static_cast<std::ptrdiff_t>(c.trace.size()), longer.end()));
    v->detail.insert(0, settling);
  }
  return v;
}

std::optional<Violation> check_rosi_settled(const Case& c, const Trace& longer) {
  const Reference ref(c.formula, longer);
  const Outputs<RobustnessInterval> outputs =
      run_trace<RobustnessInterval, false, true>(Case{c.formula, longer});
  const std::size_t last = c.trace.size() - 1;
  const std::optional<Duration> final = ref.final_through(last);
  // The first complete time whose latest interval is not its robustness, if any. A time
  // never emitted whose interval in force (from an earlier time) is its robustness is skipped.
  std::map<Duration, RobustnessInterval> latest;
  struct Unfinished {
    Duration time;
    const char* property;
    std::string detail;
  };
  const auto first_unfinished = [&]() -> std::optional<Unfinished> {
    if (!final) return std::nullopt;
    for (const Duration t : ref.times()) {
      if (t > *final) break;
      const double r = *ref.robustness(t);
      const auto exact = [r](RobustnessInterval iv) {
        return std::isnan(r) || (iv.lo == r && iv.hi == r);
      };
      const auto found = latest.find(t);
      if (found != latest.end()) {
        if (exact(found->second)) continue;
        return Unfinished{t, "unfinished",
                          "expected [" + text_of(r) + ", " + text_of(r) + "], last emitted " +
                              text_of(found->second)};
      }
      const auto after = latest.upper_bound(t);
      if (after == latest.begin()) return Unfinished{t, "unfinished", "never emitted"};
      const auto& [from, held] = *std::prev(after);
      return Unfinished{t, exact(held) ? "skips" : "unfinished",
                        "never emitted; robustness " + text_of(r) +
                            ", the interval in force "
                            "there, from " +
                            seconds_text(from) + " s, is " + text_of(held)};
    }
    return std::nullopt;
  };
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    for (const Step<RobustnessInterval>& out : outputs[k]) {
      const Duration t = out.timestamp;
      if (!std::binary_search(ref.times().begin(), ref.times().end(), t)) {
        return Violation{"time", where(longer, k, t) + "not an evaluation time of the formula"};
      }
      const std::optional<double> r = ref.robustness(t);
      if (r && !std::isnan(*r) && !contains(out.value, *r)) {
        return Violation{"excludes", where(longer, k, t) + "robustness " + text_of(*r) + ", got " +
                                         text_of(out.value)};
      }
      const auto before = latest.find(t);
      if (before != latest.end() && !narrows(before->second, out.value)) {
        return Violation{"widens", where(longer, k, t) + "was " + text_of(before->second) +
                                       ", now " + text_of(out.value) + " (robustness " +
                                       text_of(r) + ")"};
      }
      latest[t] = out.value;
    }
    if (k == last) {
      if (const auto unfinished = first_unfinished()) {
        return Violation{"lags", where(longer, k, unfinished->time) +
                                     "the delayed form has emitted it; " + unfinished->detail};
      }
    }
  }
  if (const auto unfinished = first_unfinished()) {
    return Violation{
        unfinished->property,
        "time " + seconds_text(unfinished->time) +
            " s, complete after the trace, after the settling samples: " + unfinished->detail};
  }
  return std::nullopt;
}

// Times the delayed form emits, and those of them whose RoSI interval after the same sample
// is not the delayed value.
struct Lag {
  int emitted = 0;
  int lagging = 0;
};

// Whenever the delayed form emits a time, the RoSI form's interval for it after the same
// sample is that value exactly.
std::optional<Violation> check_rosi_with_delayed(const Case& c, Lag& lag) {
  const Outputs<double> delayed = run_trace<double, false, false>(c);
  const Outputs<RobustnessInterval> rosi = run_trace<RobustnessInterval, false, true>(c);
  std::map<Duration, RobustnessInterval> latest;
  std::optional<Violation> first;
  for (std::size_t k = 0; k < c.trace.size(); ++k) {
    for (const Step<RobustnessInterval>& out : rosi[k]) latest[out.timestamp] = out.value;
    for (const Step<double>& out : delayed[k]) {
      ++lag.emitted;
      const double r = out.value;
      const auto found = latest.find(out.timestamp);
      if (found != latest.end() &&
          (std::isnan(r) || (found->second.lo == r && found->second.hi == r))) {
        continue;
      }
      ++lag.lagging;
      if (!first) {
        first = Violation{"lags", where(c.trace, k, out.timestamp) + "the delayed form emits " +
                                      text_of(r) + ", the RoSI interval is " +
                                      (found == latest.end() ? std::string("not emitted")
                                                             : text_of(found->second))};
      }
    }
  }
  return first;
}

// The first sample from `from` on at which two runs' outputs differ.
template <class Y>
std::optional<std::string> first_difference(const Case& c, const Outputs<Y>& expected,
                                            const Outputs<Y>& got, std::size_t from) {
  for (std::size_t k = from; k < c.trace.size(); ++k) {
    const auto same_step = [](const Step<Y>& a, const Step<Y>& b) {
      return a.timestamp == b.timestamp && identical(a.value, b.value);
    };
    if (!std::equal(expected[k].begin(), expected[k].end(), got[k].begin(), got[k].end(),
                    same_step)) {
      std::string text = "after sample " + std::to_string(k) + ": expected";
      for (const Step<Y>& out : expected[k]) {
        text += ' ' + seconds_text(out.timestamp) + ": " + text_of(out.value);
      }
      text += "; got";
      for (const Step<Y>& out : got[k]) {
        text += ' ' + seconds_text(out.timestamp) + ": " + text_of(out.value);
      }
      return text;
    }
  }
  return std::nullopt;
}

// A tree reset halfway through the trace and fed it again from the start, and a clone made
// halfway that takes the rest of it, give the outputs of a new tree, value for value.
template <class Y, bool EAGER, bool ROSI>
std::optional<Violation> check_reset_and_clone(const Case& c) {
  const Outputs<Y> fresh = run_trace<Y, EAGER, ROSI>(c);
  const OperatorPtr<Y> root = build_operator_tree<Y, EAGER, ROSI>(c.formula);
  const std::size_t half = c.trace.size() / 2;
  std::vector<Step<Y>> scratch;
  for (std::size_t k = 0; k < half; ++k) root->update(input_step(c.trace[k]), scratch);
  const OperatorPtr<Y> copy = root->clone();
  Outputs<Y> cloned(c.trace.size());
  for (std::size_t k = half; k < c.trace.size(); ++k) {
    copy->update(input_step(c.trace[k]), cloned[k]);
  }
  if (auto d = first_difference(c, fresh, cloned, half)) {
    return Violation{"clone", "a clone made before sample " + std::to_string(half) + ", " + *d};
  }
  root->reset();
  Outputs<Y> again(c.trace.size());
  for (std::size_t k = 0; k < c.trace.size(); ++k) root->update(input_step(c.trace[k]), again[k]);
  if (auto d = first_difference(c, fresh, again, 0)) {
    return Violation{"reset", "reset before sample " + std::to_string(half) + ", then " + *d};
  }
  return std::nullopt;
}

// RoSI Until takes up each pending time's scan where the last update left its settled part.
// Over real operands, which settle a time for good, an Until at the root gives the outputs of
// one that scans every time from its start, and keeps the same state.
std::optional<Violation> check_rosi_until_resumes(const Case& c) {
  using Op = Until<RobustnessInterval, false, true>;
  const OperatorPtr<RobustnessInterval> usual =
      build_operator_tree<RobustnessInterval, false, true>(c.formula);
  const OperatorPtr<RobustnessInterval> general =
      build_operator_tree<RobustnessInterval, false, true>(c.formula);
  Op* u = dynamic_cast<Op*>(usual.get());
  Op* g = dynamic_cast<Op*>(general.get());
  if (!u || !g) return std::nullopt;
  for (std::size_t k = 0; k < c.trace.size(); ++k) {
    std::vector<Step<RobustnessInterval>> from_usual;
    std::vector<Step<RobustnessInterval>> from_general;
    u->update(input_step(c.trace[k]), from_usual);
    GeneralPath::update(*g, input_step(c.trace[k]), from_general);
    const auto same_step = [](const Step<RobustnessInterval>& a,
                              const Step<RobustnessInterval>& b) {
      return a.timestamp == b.timestamp && identical(a.value, b.value);
    };
    if (!std::equal(from_usual.begin(), from_usual.end(), from_general.begin(), from_general.end(),
                    same_step) ||
        u->total_size() != g->total_size()) {
      return Violation{"resumed", "after sample " + std::to_string(k) +
                                      ": a resumed scan differs from a scan from the start"};
    }
  }
  return std::nullopt;
}

using Check = std::function<std::optional<Violation>(const Case&)>;

// A smaller case that breaks the same property: fewer samples, then a smaller formula, as
// long as either helps.
Case shrink(Case c, const std::string& property, const Check& check, bool keep_start_at_zero) {
  const auto still_fails = [&](const Case& candidate) {
    if (candidate.trace.empty()) return false;
    if (keep_start_at_zero && !all_start_at_zero(candidate.trace)) return false;
    const std::optional<Violation> v = check(candidate);
    return v && v->property == property;
  };
  for (bool progress = true; progress;) {
    progress = false;
    for (std::size_t i = c.trace.size(); i-- > 0;) {
      Case candidate = c;
      candidate.trace.erase(candidate.trace.begin() + static_cast<std::ptrdiff_t>(i));
      if (still_fails(candidate)) {
        c = std::move(candidate);
        progress = true;
      }
    }
    for (Formula& smaller : smaller_formulas(c.formula)) {
      Case candidate{std::move(smaller), c.trace};
      if (still_fails(candidate)) {
        c = std::move(candidate);
        progress = true;
        break;
      }
    }
  }
  return c;
}

std::string reproducer(const char* form, const Case& c, const Violation& v) {
  return std::string(form) + ", " + v.property +
         "\nformula: " + formula_text<bool, false, false>(c.formula) +
         "\ntrace (signal value time):\n" + trace_text(c.trace) + v.detail;
}

struct FormRun {
  const char* form;
  std::uint64_t seed;
  // The eager and RoSI forms are checked on traces in which every signal starts at 0: before
  // every operand has a value, which times exist differs between the forms by design.
  bool only_start_at_zero;
  int cases = CASES_PER_FORM;
};

Case case_of(const FormRun& run, int i) {
  CaseOptions options;
  options.all_start_at_zero = run.only_start_at_zero || i % 4 != 0;
  options.max_depth = i % 8 == 0 ? 4 : 3;
  return random_case(run.seed + static_cast<std::uint64_t>(i), options);
}

// Runs the cases of one form; reports the first few failures, each shrunk.
void check_form(const FormRun& run, const Check& check) {
  int failures = 0;
  for (int i = 0; i < run.cases; ++i) {
    const Case c = case_of(run, i);
    const std::optional<Violation> v = check(c);
    if (!v) continue;
    if (++failures > REPORTED_PER_FORM) continue;
    const Case small = shrink(c, v->property, check, all_start_at_zero(c.trace));
    ADD_FAILURE() << reproducer(run.form, small, *check(small)) << "\n(case "
                  << run.seed + static_cast<std::uint64_t>(i) << ")";
  }
  EXPECT_EQ(failures, 0) << run.form << ": " << failures << " of " << run.cases << " cases fail";
}

TEST(OperatorProperties, DelayedRobustnessIsTheBruteForceValue) {
  check_form({"delayed robustness", 1'000'000, false}, check_delayed<double>);
}

TEST(OperatorProperties, DelayedVerdictIsTheBruteForceValue) {
  check_form({"delayed verdict", 2'000'000, false}, check_delayed<bool>);
}

TEST(OperatorProperties, EagerVerdictIsFinalAndNeverLate) {
  check_form({"eager verdict", 3'000'000, true}, check_eager);
}

TEST(OperatorProperties, RosiIntervalHoldsTheRobustnessNarrowsAndEndsAtIt) {
  check_form({"RoSI interval", 4'000'000, true}, check_rosi);
}

// An operand that reads one signal through a long lookahead and another through none: the
// second lagging behind the first holds back no time that the delayed form emits.
TEST(OperatorProperties, RosiIntervalIsExactOnceTheDelayedFormEmitsOverUnevenLookaheads) {
  using Kind = Formula::Kind;
  const Formula x = greater("x", 0);
  const Formula y = greater("y", 0);
  const Formula x_ahead = temporal(Kind::Globally, 0, 2, {x});
  const Formula both{Kind::And, {}, 0, {}, {x_ahead, y}};
  const Trace trace = samples({{"x", 1, 0},
                               {"y", 1, 0},
                               {"x", 1, 1},
                               {"y", 1, 1},
                               {"x", 1, 2},
                               {"y", 1, 2},
                               {"x", 1, 3},
                               {"y", 1, 3},
                               {"x", 1, 4},
                               {"x", 1, 5},
                               {"x", 1, 6},
                               {"x", 1, 7},
                               {"x", 1, 8},
                               {"y", 1, 9}});
  const std::vector<std::pair<const char*, Formula>> formulas{
      {"G over an And", temporal(Kind::Globally, 0, 1, {both})},
      {"F over an And", temporal(Kind::Eventually, 0, 1, {both})},
      {"Until with the long lookahead on the left", temporal(Kind::Until, 0, 1, {x_ahead, y})},
      {"Until with the long lookahead on the right", temporal(Kind::Until, 0, 1, {y, x_ahead})},
  };
  for (const auto& [name, formula] : formulas) {
    Lag lag;
    const std::optional<Violation> v = check_rosi_with_delayed({formula, trace}, lag);
    EXPECT_FALSE(v) << name << ": " << v->detail;
    EXPECT_GT(lag.emitted, 0) << name;
  }
}

Formula less(const char* signal, double threshold) {
  return {Formula::Kind::Less, signal, threshold, {}, {}};
}
Formula implies(Formula a, Formula b) {
  using Kind = Formula::Kind;
  return {Kind::Or, {}, 0, {}, {Formula{Kind::Not, {}, 0, {}, {std::move(a)}}, std::move(b)}};
}

// A value held from an earlier child step, widened by the child's reach, can be narrower than
// the one the child then gives for a new time in between (first case) or for the time itself
// (second case); what was known stays known.
TEST(OperatorProperties, RosiIntervalsOfATimeAreNested) {
  using Kind = Formula::Kind;
  constexpr double INF = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<const char*, Case>> cases{
      {"G over an implication between F and nested G",
       {temporal(
            Kind::Globally, 0, 1,
            {implies(temporal(Kind::Eventually, 0, 1.5, {implies(less("y", 0), greater("x", 0))}),
                     temporal(Kind::Globally, 0, 2,
                              {temporal(Kind::Globally, 0, 1.5, {less("x", 0)})}))}),
        samples({{"x", 0, 0},
                 {"y", 0, 0},
                 {"y", 0, 8.329896355},
                 {"x", INF, 8.384016403},
                 {"y", 0, 8.558573881},
                 {"x", 0, 8.796642354}})}},
      {"Until over an implication and a G",
       {temporal(Kind::Until, 0, 0,
                 {implies(temporal(Kind::Eventually, 0, 2,
                                   {temporal(Kind::Globally, 0, 0.5, {less("y", 0)})}),
                          greater("y", 0)),
                  temporal(Kind::Globally, 0, 1, {greater("x", -0.7)})}),
        samples({{"x", 0, 0}, {"y", 0, 0}, {"x", 0, 4}, {"y", 0, 4}, {"y", -1, 5}})}},
  };
  for (const auto& [name, c] : cases) {
    const std::optional<Violation> v = check_rosi(c);
    EXPECT_FALSE(v) << name << ": " << v->property << ' ' << v->detail;
  }
}

// Counted over cases that are not shrunk, so that the figure is that of the cases run. A
// formula with a constant is exempt: a constant answers the steps of every signal, so no
// signal's samples ever complete its input, while the delayed form takes its newest output.
TEST(OperatorProperties, RosiIntervalIsExactOnceTheDelayedFormEmits) {
  const FormRun run{"RoSI interval", 9'000'000, true, 2 * CASES_PER_FORM};
  Lag lag;
  Lag with_constant;
  for (int i = 0; i < run.cases; ++i) {
    const Case c = case_of(run, i);
    check_rosi_with_delayed(c, has_constant(c.formula) ? with_constant : lag);
  }
  std::cout << "[ note     ] " << lag.lagging << " of " << lag.emitted
            << " delayed outputs come before their RoSI interval is exact; with a constant "
            << with_constant.lagging << " of " << with_constant.emitted << '\n';
  check_form(run, [](const Case& c) -> std::optional<Violation> {
    if (has_constant(c.formula)) return std::nullopt;
    Lag ignored;
    return check_rosi_with_delayed(c, ignored);
  });
}

TEST(OperatorProperties, RosiUntilResumedScanIsTheScanFromTheStart) {
  check_form({"RoSI interval", 10'000'000, true, 4 * CASES_PER_FORM}, check_rosi_until_resumes);
}

// Fewer cases than the other checks: each runs the trace three times.
TEST(OperatorProperties, ResetAndCloneBehaveLikeANewTree) {
  const int CASES = CASES_PER_FORM / 4;
  check_form({"delayed robustness", 5'000'000, false, CASES},
             check_reset_and_clone<double, false, false>);
  check_form({"delayed verdict", 6'000'000, false, CASES},
             check_reset_and_clone<bool, false, false>);
  check_form({"eager verdict", 7'000'000, false, CASES}, check_reset_and_clone<bool, true, false>);
  check_form({"RoSI interval", 8'000'000, false, CASES},
             check_reset_and_clone<RobustnessInterval, false, true>);
}

}  // namespace
}  // namespace tavrin::reference
