// Random trees of comparisons, negations and connectives over random traces, in every form and
// value kind, checked against a pointwise evaluation of the formula written here from the
// definitions: under zero-order hold a signal keeps its last sample's value.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "operators/atomic_operators.hpp"
#include "operators/binary_operators.hpp"
#include "operators/not_operator.hpp"
#include "test_support.hpp"

namespace tavrin {
namespace {
const char* const SIGNALS[] = {"x", "y", "z"};

struct Node {
  enum Kind { Greater, Less, Negation, Conjunction, Disjunction } kind;
  int signal = 0;
  double threshold = 0;
  int left = -1;
  int right = -1;
};

struct Tree {
  std::vector<Node> nodes;
  int root = -1;
};

int grow(Tree& tree, std::mt19937& rng, int depth) {
  std::uniform_int_distribution<int> pick(0, 9);
  const int roll = pick(rng);
  Node node;
  if (depth == 0 || roll < 3) {
    node.kind = roll % 2 ? Node::Greater : Node::Less;
    node.signal = std::uniform_int_distribution<int>(0, 2)(rng);
    node.threshold = std::array{-1.0, 0.0, 0.5, 1.0}[pick(rng) % 4];
  } else if (roll < 4) {
    node.kind = Node::Negation;
    node.left = grow(tree, rng, depth - 1);
  } else {
    node.kind = roll < 7 ? Node::Conjunction : Node::Disjunction;
    node.left = grow(tree, rng, depth - 1);
    node.right = grow(tree, rng, depth - 1);
  }
  tree.nodes.push_back(node);
  return static_cast<int>(tree.nodes.size()) - 1;
}

Tree random_tree(std::mt19937& rng) {
  Tree tree;
  const int left = grow(tree, rng, 3);
  const int right = grow(tree, rng, 2);
  tree.nodes.push_back({rng() % 2 ? Node::Conjunction : Node::Disjunction, 0, 0, left, right});
  tree.root = static_cast<int>(tree.nodes.size()) - 1;
  return tree;
}

template <class Y, bool EAGER, bool ROSI>
OperatorPtr<Y> build(const Tree& tree, int index) {
  const Node& n = tree.nodes[index];
  switch (n.kind) {
    case Node::Greater:
      return std::make_unique<Atomic<Y>>(
          Predicate{Predicate::GreaterThan{intern(SIGNALS[n.signal]), n.threshold}}, false);
    case Node::Less:
      return std::make_unique<Atomic<Y>>(
          Predicate{Predicate::LessThan{intern(SIGNALS[n.signal]), n.threshold}}, false);
    case Node::Negation:
      return std::make_unique<Not<Y>>(build<Y, EAGER, ROSI>(tree, n.left));
    case Node::Conjunction:
      return std::make_unique<And<Y, EAGER, ROSI>>(build<Y, EAGER, ROSI>(tree, n.left),
                                                   build<Y, EAGER, ROSI>(tree, n.right));
    case Node::Disjunction:
      return std::make_unique<Or<Y, EAGER, ROSI>>(build<Y, EAGER, ROSI>(tree, n.left),
                                                  build<Y, EAGER, ROSI>(tree, n.right));
  }
  return nullptr;
}

struct Sample {
  int signal;
  double value;
  Duration at;
};

std::vector<Sample> random_trace(std::mt19937& rng) {
  const double values[] = {-2, -1, -0.5, 0, 0.5, 1, 2, NaN, INF, -INF};
  std::vector<Sample> trace;
  std::uint64_t now_ms = std::uniform_int_distribution<std::uint64_t>(0, 3)(rng);
  const int timestamps = std::uniform_int_distribution<int>(1, 25)(rng);
  for (int i = 0; i < timestamps; ++i) {
    std::vector<int> signals{0, 1, 2};
    std::shuffle(signals.begin(), signals.end(), rng);
    const int count = std::uniform_int_distribution<int>(1, 3)(rng);
    for (int k = 0; k < count; ++k) {
      trace.push_back({signals[k], values[rng() % 10], Duration::from_nanos(now_ms * 1'000'000)});
    }
    now_ms += std::array<std::uint64_t, 4>{1, 1, 250, 1000}[rng() % 4];
  }
  return trace;
}

// The meaning of the formula at t over the whole trace, in three values: absent where some
// signal it reads is unknown at t (before its first sample, or after its last, where later
// input could still change it), unless the known part decides it alone.
struct Pointwise {
  const Tree& tree;
  const std::vector<Sample>& trace;

  // The sample in force at t, absent where unknown.
  std::optional<double> signal_at(int signal, Duration t) const {
    std::optional<double> value;
    Duration last;
    bool seen = false;
    for (const Sample& s : trace) {
      if (s.signal != signal) continue;
      if (s.at <= t) value = s.value;
      last = s.at;
      seen = true;
    }
    if (!seen || t > last) return std::nullopt;
    return value;
  }

  // Robustness; the minimum and maximum ignore a NaN operand and give the second of two
  // equal operands.
  static double minimum(double a, double b) {
    if (std::isnan(b)) return a;
    if (std::isnan(a)) return b;
    return a < b ? a : b;
  }
  static double maximum(double a, double b) {
    if (std::isnan(b)) return a;
    if (std::isnan(a)) return b;
    return a > b ? a : b;
  }
  std::optional<double> robustness(int index, Duration t) const {
    const Node& n = tree.nodes[index];
    switch (n.kind) {
      case Node::Greater:
      case Node::Less: {
        const std::optional<double> x = signal_at(n.signal, t);
        if (!x) return std::nullopt;
        return n.kind == Node::Greater ? *x - n.threshold : n.threshold - *x;
      }
      case Node::Negation: {
        const std::optional<double> v = robustness(n.left, t);
        if (!v) return std::nullopt;
        return -*v;
      }
      case Node::Conjunction:
      case Node::Disjunction: {
        const bool conjunction = n.kind == Node::Conjunction;
        const std::optional<double> l = robustness(n.left, t);
        const std::optional<double> r = robustness(n.right, t);
        if (l && r) return conjunction ? minimum(*l, *r) : maximum(*l, *r);
        const double deciding = conjunction ? -INF : INF;
        if ((l && *l == deciding) || (r && *r == deciding)) return deciding;
        return std::nullopt;
      }
    }
    return std::nullopt;
  }
  std::optional<bool> verdict(int index, Duration t) const {
    const Node& n = tree.nodes[index];
    switch (n.kind) {
      case Node::Greater:
      case Node::Less: {
        const std::optional<double> x = signal_at(n.signal, t);
        if (!x) return std::nullopt;
        return n.kind == Node::Greater ? *x > n.threshold : *x < n.threshold;
      }
      case Node::Negation: {
        const std::optional<bool> v = verdict(n.left, t);
        if (!v) return std::nullopt;
        return !*v;
      }
      case Node::Conjunction:
      case Node::Disjunction: {
        const bool conjunction = n.kind == Node::Conjunction;
        const std::optional<bool> l = verdict(n.left, t);
        const std::optional<bool> r = verdict(n.right, t);
        if (l && r) return conjunction ? (*l && *r) : (*l || *r);
        const bool deciding = !conjunction;
        if ((l && *l == deciding) || (r && *r == deciding)) return deciding;
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  // Whether some signal the formula reads has no sample at or before t.
  bool before_start(Duration t) const {
    for (const Node& n : tree.nodes) {
      if (n.kind != Node::Greater && n.kind != Node::Less) continue;
      const bool sampled = std::any_of(trace.begin(), trace.end(), [&](const Sample& s) {
        return s.signal == n.signal && s.at <= t;
      });
      if (!sampled) return true;
    }
    return false;
  }
  // Whether every signal the formula reads is known at t.
  bool complete_at(Duration t) const {
    for (const Node& n : tree.nodes) {
      if ((n.kind == Node::Greater || n.kind == Node::Less) && !signal_at(n.signal, t)) {
        return false;
      }
    }
    return true;
  }
};

// Values compared by their bits, NaN alike, so that -0 and 0 differ.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(std::isnan(x) ? NaN : x); }

template <class Y>
std::optional<std::pair<std::uint64_t, std::uint64_t>> expected_value(const Pointwise& truth,
                                                                      Duration t) {
  if constexpr (std::is_same_v<Y, bool>) {
    const std::optional<bool> v = truth.verdict(truth.tree.root, t);
    if (!v) return std::nullopt;
    return std::pair<std::uint64_t, std::uint64_t>{*v, *v};
  } else {
    const std::optional<double> r = truth.robustness(truth.tree.root, t);
    if (!r) return std::nullopt;
    return std::pair{bits(*r), bits(*r)};
  }
}

std::pair<std::uint64_t, std::uint64_t> value_bits(double v) { return {bits(v), bits(v)}; }
std::pair<std::uint64_t, std::uint64_t> value_bits(bool v) { return {v, v}; }
std::pair<std::uint64_t, std::uint64_t> value_bits(RobustnessInterval v) {
  return {bits(v.lo), bits(v.hi)};
}

// The times the delayed form emits, each with the index of the input step after which it is
// due: every sample time of a signal the formula reads at which the formula is complete, once
// every such signal has been sampled at or after it.
std::map<Duration, std::size_t> delayed_schedule(const Pointwise& truth) {
  std::set<int> read;
  for (const Node& n : truth.tree.nodes) {
    if (n.kind == Node::Greater || n.kind == Node::Less) read.insert(n.signal);
  }
  std::map<Duration, std::size_t> due;
  std::map<int, Duration> newest;
  for (std::size_t k = 0; k < truth.trace.size(); ++k) {
    const Sample& s = truth.trace[k];
    if (!read.contains(s.signal)) continue;
    newest[s.signal] = s.at;
    if (newest.size() < read.size()) continue;
    Duration known = Duration::MAX;
    for (const auto& [signal, at] : newest) known = std::min(known, at);
    for (const Sample& candidate : truth.trace) {
      if (read.contains(candidate.signal) && candidate.at <= known &&
          truth.complete_at(candidate.at) && !due.contains(candidate.at)) {
        due[candidate.at] = k;
      }
    }
  }
  return due;
}

std::string describe(const Tree& tree, int index) {
  const Node& n = tree.nodes[index];
  switch (n.kind) {
    case Node::Greater:
      return std::string(SIGNALS[n.signal]) + " > " + std::to_string(n.threshold);
    case Node::Less:
      return std::string(SIGNALS[n.signal]) + " < " + std::to_string(n.threshold);
    case Node::Negation:
      return "!(" + describe(tree, n.left) + ")";
    case Node::Conjunction:
      return "(" + describe(tree, n.left) + ") & (" + describe(tree, n.right) + ")";
    case Node::Disjunction:
      return "(" + describe(tree, n.left) + ") | (" + describe(tree, n.right) + ")";
  }
  return {};
}

// The case as text, for a failure message.
std::string describe(const Tree& tree, const std::vector<Sample>& trace) {
  std::string text = describe(tree, tree.root) + " over";
  for (const Sample& s : trace) {
    text += " " + std::string(SIGNALS[s.signal]) + "=" + std::to_string(s.value) + "@" +
            std::to_string(to_secs(s.at));
  }
  return text;
}

template <class Y, bool EAGER, bool ROSI>
void check_case(const Tree& tree, const std::vector<Sample>& trace, const std::string& label) {
  const OperatorPtr<Y> op = build<Y, EAGER, ROSI>(tree, tree.root);
  op->get_signal_identifiers();
  const Pointwise truth{tree, trace};
  const std::map<Duration, std::size_t> due = delayed_schedule(truth);
  std::map<Duration, std::size_t> emitted;
  std::vector<Step<Y>> out;
  for (std::size_t k = 0; k < trace.size(); ++k) {
    out.clear();
    op->update({intern(SIGNALS[trace[k].signal]), trace[k].value, trace[k].at}, out);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const Duration t = out[i].timestamp;
      const std::string where = label + " step " + std::to_string(k) + " at " +
                                std::to_string(to_secs(t));
      ASSERT_TRUE(i == 0 || out[i - 1].timestamp < t) << where << ": not ascending";
      // Before every signal has been sampled, an eager operand's early value is held over
      // times at which that operand has no value yet, so such times are not checked; the
      // monitor gives every signal a value from the start.
      if (EAGER && truth.before_start(t)) {
        ASSERT_TRUE(emitted.emplace(t, k).second) << where << ": emitted twice";
        continue;
      }
      const auto expected = expected_value<Y>(truth, t);
      ASSERT_TRUE(expected) << where << ": undecided time emitted " << describe(tree, trace);
      EXPECT_EQ(value_bits(out[i].value), *expected) << where;
      if constexpr (ROSI) {
        ASSERT_TRUE(due.contains(t) && due.at(t) <= k) << where << ": not due";
        emitted.try_emplace(t, k);
      } else {
        ASSERT_TRUE(emitted.emplace(t, k).second) << where << ": emitted twice";
        if constexpr (!EAGER) {
          ASSERT_TRUE(due.contains(t)) << where << ": not due";
          EXPECT_EQ(due.at(t), k) << where << ": emitted late or early";
        }
      }
    }
  }
  for (const auto& [t, k] : due) {
    ASSERT_TRUE(emitted.contains(t)) << label << ": lost " << to_secs(t);
    EXPECT_LE(emitted.at(t), k) << label << ": later than delayed at " << to_secs(t);
  }
}

template <class Y>
void check_every_form(const Tree& tree, const std::vector<Sample>& trace,
                      const std::string& label) {
  check_case<Y, false, false>(tree, trace, label + " delayed");
  check_case<Y, true, false>(tree, trace, label + " eager");
  check_case<Y, false, true>(tree, trace, label + " rosi");
}

TEST(BinaryRandom, EveryFormAndKindAgreesWithThePointwiseMeaning) {
  std::mt19937 rng(20261215);
  for (int i = 0; i < 400; ++i) {
    const Tree tree = random_tree(rng);
    const std::vector<Sample> trace = random_trace(rng);
    const std::string label = "case " + std::to_string(i);
    check_every_form<double>(tree, trace, label + " float");
    check_every_form<bool>(tree, trace, label + " bool");
    check_every_form<RobustnessInterval>(tree, trace, label + " interval");
    if (HasFatalFailure() || HasNonfatalFailure()) break;
  }
}

}  // namespace
}  // namespace tavrin
