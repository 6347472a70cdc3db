#include "naive_operators.hpp"

#include <algorithm>
#include <type_traits>

#include "comparison_text.hpp"
#include "internal_failure.hpp"
#include "overloaded.hpp"
#include "text_forms.hpp"

namespace tavrin {

namespace {

using Op = StlOperator;

[[noreturn]] void fail_on_variable() {
  fail(
      "Variable predicates are not supported in the naive algorithm. Use Algorithm::Incremental "
      "instead.");
}

StlOperatorPtr copy_of(const StlOperatorPtr& tree) { return std::make_unique<Op>(*tree); }

template <class Alternative>
StlOperatorPtr make(Alternative alternative) {
  return std::make_unique<Op>(Op::Node(std::move(alternative)));
}

void write_bound(std::string& out, Duration bound) { write_plain_float(out, to_secs(bound)); }

void write_binary(std::string& out, const Op& left, std::string_view sign, const Op& right) {
  out += '(';
  left.write_text(out);
  out += sign;
  right.write_text(out);
  out += ')';
}

void write_temporal(std::string& out, char letter, const auto& n) {
  out += letter;
  out += '[';
  write_bound(out, n.start);
  out += ", ";
  write_bound(out, n.end);
  out += "](";
  n.child->write_text(out);
  out += ')';
}

StlOperatorPtr convert(const FormulaDefinition& tree) {
  using F = FormulaDefinition;
  return std::visit(
      Overloaded{
          [](const F::GreaterThan& n) { return make(n); },
          [](const F::LessThan& n) { return make(n); },
          [](const F::GreaterThanVar&) -> StlOperatorPtr { fail_on_variable(); },
          [](const F::LessThanVar&) -> StlOperatorPtr { fail_on_variable(); },
          [](const F::True& n) { return make(n); },
          [](const F::False& n) { return make(n); },
          [](const F::And& n) { return make(Op::And{convert(*n.left), convert(*n.right)}); },
          [](const F::Or& n) { return make(Op::Or{convert(*n.left), convert(*n.right)}); },
          [](const F::Not& n) { return make(Op::Not{convert(*n.child)}); },
          [](const F::Implies& n) {
            return make(Op::Implies{convert(*n.left), convert(*n.right)});
          },
          [](const F::Eventually& n) {
            return make(Op::Eventually{convert(*n.child), n.start, n.end});
          },
          [](const F::Globally& n) {
            return make(Op::Globally{convert(*n.child), n.start, n.end});
          },
          [](const F::Until& n) {
            return make(Op::Until{convert(*n.left), convert(*n.right), n.start, n.end});
          },
      },
      tree.node);
}

}  // namespace

StlOperator::StlOperator(const StlOperator& other)
    : node(std::visit(
          [](const auto& n) -> Node {
            using Alternative = std::decay_t<decltype(n)>;
            if constexpr (requires { n.left; } && requires { n.start; }) {
              return Alternative{copy_of(n.left), copy_of(n.right), n.start, n.end};
            } else if constexpr (requires { n.left; }) {
              return Alternative{copy_of(n.left), copy_of(n.right)};
            } else if constexpr (requires { n.start; }) {
              return Alternative{copy_of(n.child), n.start, n.end};
            } else if constexpr (requires { n.child; }) {
              return Alternative{copy_of(n.child)};
            } else {
              return n;
            }
          },
          other.node)) {}

void StlOperator::write_text(std::string& out) const {
  std::visit(
      Overloaded{
          [&](const Not& n) {
            out += "¬(";
            n.child->write_text(out);
            out += ')';
          },
          [&](const And& n) { write_binary(out, *n.left, ") ∧ (", *n.right); },
          [&](const Or& n) { write_binary(out, *n.left, ") v (", *n.right); },
          [&](const Globally& n) { write_temporal(out, 'G', n); },
          [&](const Eventually& n) { write_temporal(out, 'F', n); },
          [&](const Until& n) {
            out += '(';
            n.left->write_text(out);
            out += ") U[";
            write_bound(out, n.start);
            out += ", ";
            write_bound(out, n.end);
            out += "] (";
            n.right->write_text(out);
            out += ')';
          },
          [&](const Implies& n) { write_binary(out, *n.left, ") → (", *n.right); },
          [&](const True&) { out += "True"; },
          [&](const False&) { out += "False"; },
          [&](const GreaterThan& n) {
            write_threshold_comparison(out, n.signal, '>', n.threshold);
          },
          [&](const LessThan& n) { write_threshold_comparison(out, n.signal, '<', n.threshold); },
      },
      node);
}

Duration StlOperator::get_max_lookahead() const {
  return std::visit(
      [](const auto& n) -> Duration {
        if constexpr (requires { n.left; } && requires { n.start; }) {
          return n.end + std::max(n.left->get_max_lookahead(), n.right->get_max_lookahead());
        } else if constexpr (requires { n.left; }) {
          return std::max(n.left->get_max_lookahead(), n.right->get_max_lookahead());
        } else if constexpr (requires { n.start; }) {
          return n.end + n.child->get_max_lookahead();
        } else if constexpr (requires { n.child; }) {
          return n.child->get_max_lookahead();
        } else {
          return {};
        }
      },
      node);
}

std::size_t StlOperator::total_size() const {
  return std::visit(
      [](const auto& n) -> std::size_t {
        if constexpr (requires { n.left; }) {
          return 48 + n.left->total_size() + n.right->total_size();
        } else if constexpr (requires { n.child; }) {
          return 48 + n.child->total_size();
        } else {
          return 48;
        }
      },
      node);
}

namespace {

template <class Y>
using Algebra = RobustnessSemantics<Y>;

// The first sample of `signal` taken at exactly t.
const Step<double>* sample_at(const RingBuffer<double>& history, Name signal, Duration t) {
  const auto found = std::find_if(history.begin(), history.end(), [&](const Step<double>& s) {
    return s.timestamp == t && s.signal == signal;
  });
  return found == history.end() ? nullptr : &*found;
}

// Whether the newest step lies at or after `hi`, so that a window ending there is complete.
bool window_complete(const RingBuffer<double>& history, Duration hi) {
  return !history.empty() && history.back().timestamp >= hi;
}

// A fold starts from the window's first value, not from the identity, so that a window of
// NaN alone folds to NaN as it does in the operators; only an empty window gives the identity.
template <class Y>
void fold_in(std::optional<Y>& acc, Y value, Y (*combine)(Y, Y)) {
  acc = acc ? combine(*acc, value) : value;
}

template <class Y>
std::optional<Y> fold_window(const Op& child, const RingBuffer<double>& history, Duration lo,
                             Duration hi, Y identity, Y (*combine)(Y, Y)) {
  std::optional<Y> acc;
  for (const Step<double>& s : history) {
    if (s.timestamp < lo || s.timestamp > hi) continue;
    const std::optional<Y> value = child.robustness_naive<Y>(history, s.timestamp);
    if (!value) return std::nullopt;
    fold_in(acc, *value, combine);
  }
  return acc.value_or(identity);
}

template <class Y>
std::optional<Y> eval_until(const Op::Until& n, const RingBuffer<double>& history, Duration t) {
  const Duration lo = t + n.start;
  const Duration hi = t + n.end;
  if (!window_complete(history, hi)) return std::nullopt;
  std::optional<Y> acc;
  for (const Step<double>& s : history) {
    const Duration tau = s.timestamp;
    if (tau < lo || tau > hi) continue;
    const std::optional<Y> right = n.right->robustness_naive<Y>(history, tau);
    // Never empty: the step at tau itself lies in [t, tau].
    std::optional<Y> held;
    for (const Step<double>& q : history) {
      if (q.timestamp < t || q.timestamp > tau) continue;
      const std::optional<Y> left = n.left->robustness_naive<Y>(history, q.timestamp);
      if (!left) return std::nullopt;
      fold_in(held, *left, &Algebra<Y>::and_);
    }
    if (!right) return std::nullopt;
    fold_in(acc, Algebra<Y>::and_(*right, *held), &Algebra<Y>::or_);
  }
  return acc.value_or(Algebra<Y>::eventually_identity());
}

template <class Y>
std::optional<Y> comparison(const RingBuffer<double>& history, Name signal, Duration t,
                            double threshold, bool greater) {
  const Step<double>* sample = sample_at(history, signal, t);
  if (sample == nullptr) return std::nullopt;
  const double x = sample->value;
  const double robustness = greater ? x - threshold : threshold - x;
  const bool holds = greater ? x > threshold : x < threshold;
  return Algebra<Y>::from_sample(robustness, holds);
}

}  // namespace

template <class Y>
std::optional<Y> StlOperator::robustness_naive(const RingBuffer<double>& history,
                                               Duration t) const {
  using A = Algebra<Y>;
  const auto binary = [&](const auto& n, Y (*combine)(Y, Y)) -> std::optional<Y> {
    const std::optional<Y> left = n.left->template robustness_naive<Y>(history, t);
    const std::optional<Y> right = n.right->template robustness_naive<Y>(history, t);
    if (!left || !right) return std::nullopt;
    return combine(*left, *right);
  };
  const auto temporal = [&](const auto& n, Y identity, Y (*combine)(Y, Y)) -> std::optional<Y> {
    const Duration lo = t + n.start;
    const Duration hi = t + n.end;
    if (!window_complete(history, hi)) return std::nullopt;
    return fold_window<Y>(*n.child, history, lo, hi, identity, combine);
  };
  return std::visit(
      Overloaded{
          [&](const Not& n) -> std::optional<Y> {
            const std::optional<Y> child = n.child->template robustness_naive<Y>(history, t);
            if (!child) return std::nullopt;
            return A::negate(*child);
          },
          [&](const And& n) { return binary(n, &A::and_); },
          [&](const Or& n) { return binary(n, &A::or_); },
          [&](const Globally& n) { return temporal(n, A::globally_identity(), &A::and_); },
          [&](const Eventually& n) { return temporal(n, A::eventually_identity(), &A::or_); },
          [&](const Until& n) { return eval_until<Y>(n, history, t); },
          [&](const Implies& n) -> std::optional<Y> {
            const std::optional<Y> left = n.left->template robustness_naive<Y>(history, t);
            const std::optional<Y> right = n.right->template robustness_naive<Y>(history, t);
            if (!left || !right) return std::nullopt;
            return A::or_(A::negate(*left), *right);
          },
          [&](const True&) -> std::optional<Y> { return A::globally_identity(); },
          [&](const False&) -> std::optional<Y> { return A::eventually_identity(); },
          [&](const GreaterThan& n) {
            return comparison<Y>(history, n.signal, t, n.threshold, true);
          },
          [&](const LessThan& n) {
            return comparison<Y>(history, n.signal, t, n.threshold, false);
          },
      },
      node);
}

template std::optional<double> StlOperator::robustness_naive(const RingBuffer<double>&,
                                                             Duration) const;
template std::optional<bool> StlOperator::robustness_naive(const RingBuffer<double>&,
                                                           Duration) const;
template std::optional<RobustnessInterval> StlOperator::robustness_naive(const RingBuffer<double>&,
                                                                         Duration) const;

StlOperator build_naive_formula(FormulaPtr tree) { return std::move(*convert(*tree)); }

void collect_signals(const StlOperator& tree, NameSet& signals) {
  std::visit(
      [&](const auto& n) {
        if constexpr (requires { n.signal; }) {
          signals.insert(n.signal);
        } else if constexpr (requires { n.left; }) {
          collect_signals(*n.left, signals);
          collect_signals(*n.right, signals);
        } else if constexpr (requires { n.child; }) {
          collect_signals(*n.child, signals);
        }
      },
      tree.node);
}

namespace {

// Whether the node, evaluated at a time, takes some sample at exactly that time, so that it
// has no value there unless a signal it reads has a step there.
bool reads_at_own_time(const Op& node) {
  return std::visit(Overloaded{
      [](const Op::GreaterThan&) { return true; },
      [](const Op::LessThan&) { return true; },
      [](const Op::True&) { return false; },
      [](const Op::False&) { return false; },
      [](const Op::Not& n) { return reads_at_own_time(*n.child); },
      // Both sides are always evaluated.
      [](const auto& n)
        requires requires { n.left; } && (!requires { n.start; })
                 { return reads_at_own_time(*n.left) || reads_at_own_time(*n.right); },
                 // A window from the time itself holds the step that gave that time.
                 [](const Op::Until& n) {
                   return n.start == Duration{} &&
                          (reads_at_own_time(*n.left) || reads_at_own_time(*n.right));
                 },
                 [](const auto& n)
                   requires requires { n.child; } && requires { n.start; }
      { return n.start == Duration{} && reads_at_own_time(*n.child); },
      },
      node.node);
}

// Whether every window takes a sample at each time it visits: F and G evaluate their child
// there, Until its left side, which it folds over every step up to the right side's time.
bool windows_read_their_times(const Op& node) {
  return std::visit(Overloaded{
      [](const Op::Until& n) {
        return reads_at_own_time(*n.left) && windows_read_their_times(*n.left) &&
               windows_read_their_times(*n.right);
      },
      [](const auto& n)
        requires requires { n.child; } && requires { n.start; }
                 { return reads_at_own_time(*n.child) && windows_read_their_times(*n.child); },
                 [](const Op::Not& n) { return windows_read_their_times(*n.child); },
                 [](const auto& n)
                   requires requires { n.left; } && (!requires { n.start; })
      { return windows_read_their_times(*n.left) && windows_read_their_times(*n.right); },
      [](const auto&) { return true; },
      },
      node.node);
}

}  // namespace

// A step of a signal the formula does not read gives a window only a time to visit. Where
// every window takes a sample at each time it visits, that time yields a value only if a
// read signal has a step there too, which then counts by itself. Otherwise a step of any
// signal may be all that puts a time in a window, and every signal's pruned steps count.
template <class Y>
StlFormula<Y>::StlFormula(StlOperator formula)
    : formula_(std::move(formula)), every_signal_(!windows_read_their_times(formula_)) {
  if (every_signal_) return;
  NameSet signals;
  collect_signals(formula_, signals);
  for (const Name signal : signals) pruned_.push_back({signal, std::nullopt});
}

template <class Y>
NameSet StlFormula<Y>::get_signal_identifiers() {
  NameSet signals;
  collect_signals(formula_, signals);
  return signals;
}

template <class Y>
void StlFormula<Y>::update(const Step<double>& step, std::vector<Step<Y>>& out) {
  history_.push_back(step);
  const Duration depth = formula_.get_max_lookahead();
  const std::optional<Duration> t = checked_sub(step.timestamp, depth);
  if (!t || last_eval_time_ == t) return;
  const std::optional<Y> value =
      pruned_from(*t) ? std::nullopt : formula_.robustness_naive<Y>(history_, *t);
  // The newest step, just appended at t + depth, is never removed.
  while (history_.front().timestamp < *t) {
    note_pruned(history_.front());
    history_.pop_front();
  }
  if (!value) return;
  last_eval_time_ = t;
  out.push_back(Step<Y>{output_name(), *value, *t, Duration::MAX});
}

template <class Y>
void StlFormula<Y>::note_pruned(const Step<double>& gone) {
  for (PrunedSignal& watched : pruned_) {
    if (watched.signal == gone.signal) {
      watched.newest = std::max(watched.newest.value_or(gone.timestamp), gone.timestamp);
      return;
    }
  }
  if (every_signal_) pruned_.push_back({gone.signal, gone.timestamp});
}

// An evaluation at t reads the history's steps in [t, t + depth] only, by exact time, so no
// step before t matters. The synchronizer passes one signal's steps in increasing time and
// pruning takes the front of the arrival order, so a signal has lost exactly its steps up to
// its newest pruned one. When that step lies in [t, t + depth] the evaluation misses it; when
// it lies later, the evaluation misses one only if the signal has a step in the window,
// which only every pruned time kept could tell, so the time gives no verdict either way.
template <class Y>
bool StlFormula<Y>::pruned_from(Duration t) const {
  return std::ranges::any_of(
      pruned_, [&](const PrunedSignal& watched) { return watched.newest && *watched.newest >= t; });
}

template class StlFormula<double>;
template class StlFormula<bool>;
template class StlFormula<RobustnessInterval>;

}  // namespace tavrin
