/*
 * Checks when an eager operator tree gives each verdict against what the input decides. Decisions
 * runs the reference semantics over every prefix of the trace to learn from which sample each
 * evaluation time exists, and uses decided_verdict over growing prefixes to find the first sample
 * that decides its verdict. eager_timing runs the eager and delayed trees over the same case,
 * pairs each eager verdict with the sample at which the delayed tree gave it and with its
 * decision, and keeps the first property that fails. shape_of groups formulas for tables, and
 * timing_case draws the cases, making every signal start at zero when the formula reads more than
 * one.
 */
#include "eager_timing.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <utility>

#include "decided_values.hpp"

namespace tavrin::reference {

namespace {

using Kind = Formula::Kind;

bool temporal(Kind kind) {
  return kind == Kind::Eventually || kind == Kind::Globally || kind == Kind::Until;
}

bool holds_temporal(const Formula& f) {
  return temporal(f.kind) || std::any_of(f.operands.begin(), f.operands.end(), holds_temporal);
}

bool comparison(const Formula& f) { return f.kind == Kind::Greater || f.kind == Kind::Less; }

std::string where(std::size_t k, Duration t) {
  return "after sample " + std::to_string(k) + ", time " + seconds_text(t) + " s: ";
}

// Runs one tree, eager or delayed by EAGER, with one update per sample in trace order, so
// outputs[k] holds exactly what sample k made it emit; the tree keeps its state between updates.
template <bool EAGER>
std::vector<std::vector<Step<bool>>> outputs_of(const Case& c) {
  const OperatorPtr<bool> root = build_operator_tree<bool, EAGER, false>(c.formula);
  std::vector<std::vector<Step<bool>>> outputs(c.trace.size());
  for (std::size_t k = 0; k < c.trace.size(); ++k) root->update(input_step(c.trace[k]), outputs[k]);
  return outputs;
}

}  // namespace

Decisions::Decisions(const Formula& f, const Trace& trace) : formula_(f), trace_(trace) {
  // n is the prefix length, so the last sample's index is n - 1; try_emplace keeps the shortest
  // prefix at which a time appears, e.g. a time first seen with 3 samples maps to 2.
  for (std::size_t n = 1; n <= trace.size(); ++n) {
    const Reference so_far(f, Trace(trace.begin(), trace.begin() + static_cast<std::ptrdiff_t>(n)));
    for (const Duration t : so_far.times()) exists_from_.try_emplace(t, n - 1);
  }
}

std::optional<Decision> Decisions::decision(Duration t) const {
  const auto exists = exists_from_.find(t);
  if (exists == exists_from_.end()) return std::nullopt;
  // More input only narrows what is open, so once decided a verdict stays decided.
  std::size_t below = 1;
  // Prefix lengths run from 1 to size, and size + 1 stands for "no prefix decides". With 4
  // samples, first decided by 3: mid 3 decides (above 3), mid 2 does not (below 3), giving step 2.
  std::size_t above = trace_.size() + 1;
  while (below < above) {
    const std::size_t mid = below + (above - below) / 2;
    if (decided(t, mid)) {
      above = mid;
    } else {
      below = mid + 1;
    }
  }
  if (below > trace_.size()) return std::nullopt;
  // due is the later of deciding and existing: decided after sample 1 but a time only from sample
  // 3 gives due 3.
  return Decision{below - 1, *decided(t, below), std::max(below - 1, exists->second)};
}

std::optional<bool> Decisions::decided(Duration t, std::size_t samples) const {
  return decided_verdict(formula_, std::span(trace_).first(samples), t);
}

EagerTiming eager_timing(const Case& c) { return eager_timing(c, Decisions(c.formula, c.trace)); }

EagerTiming eager_timing(const Case& c, const Decisions& decisions) {
  EagerTiming timing;
  const auto eager = outputs_of<true>(c);
  const auto delayed = outputs_of<false>(c);
  std::map<Duration, std::size_t> delayed_at;
  for (std::size_t k = 0; k < delayed.size(); ++k) {
    // Keeps the first sample after which the delayed tree gives each time.
    for (const Step<bool>& out : delayed[k]) delayed_at.try_emplace(out.timestamp, k);
  }
  std::set<Duration> seen;
  // Only the first message is kept, so the violation names the earliest failure in emission order.
  const auto fail = [&](std::string text) {
    if (!timing.violation) timing.violation = std::move(text);
  };
  for (std::size_t k = 0; k < eager.size(); ++k) {
    for (const Step<bool>& out : eager[k]) {
      const Duration t = out.timestamp;
      TimedVerdict v{t, out.value, k, {}, decisions.decision(t)};
      if (const auto found = delayed_at.find(t); found != delayed_at.end()) {
        v.delayed = found->second;
      }
      // A time no prefix decides counts as emitted too early.
      if (!v.decision || v.decision->step > k) {
        fail(where(k, t) + "emitted before the input decides it");
      } else if (v.decision->verdict != out.value) {
        fail(where(k, t) + "emitted " + (out.value ? "true" : "false") + ", decided otherwise");
      }
      // A constant answers every sample, so a formula that holds one may repeat a time.
      if (!seen.insert(t).second) {
        if (!has_constant(c.formula)) fail(where(k, t) + "emitted a second time");
        continue;
      }
      // Reached only by the first emission of a time, so repeats are not compared with the delayed
      // tree.
      if (v.delayed && *v.delayed < k) fail(where(k, t) + "later than the delayed form");
      timing.verdicts.push_back(v);
    }
  }
  // Every time the delayed tree gives must also come from the eager tree at least once.
  for (const auto& [t, k] : delayed_at) {
    if (!seen.contains(t)) fail(where(k, t) + "the delayed form emits it, the eager form never");
  }
  return timing;
}

std::string shape_of(const Formula& f) {
  switch (f.kind) {
    case Kind::True:
    case Kind::False:
      return "constant";
    case Kind::Greater:
    case Kind::Less:
      return "comparison";
    case Kind::Not:
      return comparison(f.operands[0]) ? "not over a comparison" : "not over a formula";
    case Kind::And:
    case Kind::Or: {
      // Each bool adds 0 or 1, so the sum counts temporal operands, 0 to 2.
      const int temporal_operands = holds_temporal(f.operands[0]) + holds_temporal(f.operands[1]);
      if (temporal_operands == 0) return "and/or without temporal operand";
      return temporal_operands == 1 ? "and/or with one temporal operand"
                                    : "and/or with two temporal operands";
    }
    case Kind::Eventually:
    case Kind::Globally:
      return comparison(f.operands[0]) ? "F/G over a comparison" : "F/G over a formula";
    case Kind::Until:
      return "until";
  }
  // Reached only by a kind outside the cases above.
  return "";
}

Case timing_case(std::uint64_t seed) {
  CaseOptions options;
  // One seed in three, those divisible by 3, lets signals start at a random time.
  options.all_start_at_zero = seed % 3 != 0;
  Case c = random_case(seed, options);
  // A signal that starts late has no value before its first sample, and a connective none
  // before both operands have one: the monitor starts every signal of a formula that reads
  // two at time 0 for that reason, and so do these cases.
  std::set<std::string> signals;
  for (const Sample& s : c.trace) signals.insert(s.signal);
  if (signals.size() > 1 && !all_start_at_zero(c.trace)) {
    options.all_start_at_zero = true;
    // Redraws with the same seed, so the case still follows from the seed alone.
    c = random_case(seed, options);
  }
  return c;
}

}  // namespace tavrin::reference
