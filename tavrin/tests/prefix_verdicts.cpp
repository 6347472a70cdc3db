#include "prefix_verdicts.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::reference {

namespace {

// Signed nanoseconds, so that shifting back by an interval needs no care at zero.
using Ns = std::int64_t;

Ns ns_of(Duration d) { return static_cast<Ns>(d.secs) * 1'000'000'000 + d.nanos; }

using Kind = Formula::Kind;

// What the samples [0, n) of a trace say about each signal, and the times at which each
// subformula's value may change over that prefix.
class Prefix {
 public:
  Prefix(const Formula& f, const Trace& trace, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
      samples_[trace[k].signal].emplace_back(ns_of(trace[k].time), trace[k].value);
    }
    collect_changes(f);
  }

  // The value of f at u, with unknown comparisons at the extreme that `optimistic` names for
  // the formula at the root; absent where f has no value.
  std::optional<bool> value(const Formula& f, Ns u, bool optimistic) const {
    switch (f.kind) {
      case Kind::True:
        return true;
      case Kind::False:
        return false;
      case Kind::Greater:
      case Kind::Less:
        return comparison(f, u, optimistic);
      case Kind::Not: {
        const std::optional<bool> v = value(f.operands[0], u, !optimistic);
        if (!v) return std::nullopt;
        return !*v;
      }
      case Kind::And:
      case Kind::Or: {
        const std::optional<bool> l = value(f.operands[0], u, optimistic);
        const std::optional<bool> r = value(f.operands[1], u, optimistic);
        if (!l || !r) return std::nullopt;
        return f.kind == Kind::And ? *l && *r : *l || *r;
      }
      case Kind::Eventually:
      case Kind::Globally:
        return window(f, u, optimistic);
      case Kind::Until:
        return until(f, u, optimistic);
    }
    return std::nullopt;
  }

 private:
  std::optional<bool> comparison(const Formula& f, Ns u, bool optimistic) const {
    const auto found = samples_.find(f.signal);
    if (found == samples_.end()) return optimistic;
    const std::vector<std::pair<Ns, double>>& s = found->second;
    if (u < s.front().first) return std::nullopt;
    if (u > s.back().first) return optimistic;
    const auto after =
        std::upper_bound(s.begin(), s.end(), std::pair{u, 0.0},
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    const double x = std::prev(after)->second;
    return f.kind == Kind::Greater ? x > f.threshold : x < f.threshold;
  }

  // The moments at which g's value may change within (lo, hi], after lo itself.
  std::vector<Ns> moments(const Formula& g, Ns lo, Ns hi) const {
    std::vector<Ns> m{lo};
    const std::vector<Ns>& c = changes_.at(&g);
    for (auto it = std::upper_bound(c.begin(), c.end(), lo); it != c.end() && *it <= hi; ++it) {
      m.push_back(*it);
    }
    return m;
  }

  // F and G fold their operand over [u + a, u + b]; moments without a value do not count.
  std::optional<bool> window(const Formula& f, Ns u, bool optimistic) const {
    const Formula& g = f.operands[0];
    const bool any = f.kind == Kind::Eventually;
    std::optional<bool> acc;
    for (const Ns m : moments(g, u + ns_of(f.interval.start), u + ns_of(f.interval.end))) {
      const std::optional<bool> v = value(g, m, optimistic);
      if (!v) continue;
      acc = acc ? (any ? *acc || *v : *acc && *v) : *v;
    }
    return acc;
  }

  // The or over the moments m of [u + a, u + b] at which the right operand has a value, of
  // the right value at m and the left values over [u, m].
  std::optional<bool> until(const Formula& f, Ns u, bool optimistic) const {
    const Formula& l = f.operands[0];
    const Formula& r = f.operands[1];
    const std::optional<bool> at_u = value(l, u, optimistic);
    if (!at_u) return std::nullopt;
    const Ns lo = u + ns_of(f.interval.start);
    const Ns hi = u + ns_of(f.interval.end);
    std::vector<Ns> m = moments(r, lo, hi);
    const std::vector<Ns> left_changes = moments(l, lo, hi);
    m.insert(m.end(), left_changes.begin(), left_changes.end());
    std::sort(m.begin(), m.end());
    m.erase(std::unique(m.begin(), m.end()), m.end());
    for (const Ns moment : m) {
      const std::optional<bool> right = value(r, moment, optimistic);
      if (!right || !*right) continue;
      bool left = *at_u;
      for (const Ns v : moments(l, u, moment)) {
        const std::optional<bool> lv = value(l, v, optimistic);
        if (lv) left = left && *lv;
      }
      if (left) return true;
    }
    return false;
  }

  // Fills changes_ for f and every subformula.
  const std::vector<Ns>& collect_changes(const Formula& f) {
    std::vector<Ns> c;
    switch (f.kind) {
      case Kind::True:
      case Kind::False:
        break;
      case Kind::Greater:
      case Kind::Less: {
        const auto found = samples_.find(f.signal);
        if (found == samples_.end()) break;
        for (const auto& [t, x] : found->second) c.push_back(t);
        // Just after the newest sample the value becomes unknown.
        c.push_back(found->second.back().first + 1);
        break;
      }
      case Kind::Not:
        c = collect_changes(f.operands[0]);
        break;
      case Kind::And:
      case Kind::Or:
      case Kind::Eventually:
      case Kind::Globally:
      case Kind::Until: {
        const bool temporal = f.kind != Kind::And && f.kind != Kind::Or;
        const Ns a = ns_of(f.interval.start);
        const Ns b = ns_of(f.interval.end);
        for (const Formula& g : f.operands) {
          for (const Ns p : collect_changes(g)) {
            if (!temporal || f.kind == Kind::Until) c.push_back(p);
            if (temporal) {
              c.push_back(p - a);
              c.push_back(p - b);
            }
          }
        }
        break;
      }
    }
    std::sort(c.begin(), c.end());
    c.erase(std::unique(c.begin(), c.end()), c.end());
    return changes_[&f] = std::move(c);
  }

  std::map<std::string, std::vector<std::pair<Ns, double>>> samples_;
  std::map<const Formula*, std::vector<Ns>> changes_;
};

}  // namespace

PrefixVerdicts::PrefixVerdicts(const Formula& f, const Trace& trace) : formula_(f), trace_(trace) {
  for (std::size_t n = 1; n <= trace.size(); ++n) {
    const Reference so_far(f, Trace(trace.begin(), trace.begin() + static_cast<std::ptrdiff_t>(n)));
    for (const Duration t : so_far.times()) exists_from_.try_emplace(t, n - 1);
  }
}

std::optional<bool> PrefixVerdicts::decided(Duration t, std::size_t samples) const {
  const Prefix prefix(formula_, trace_, samples);
  const std::optional<bool> worst = prefix.value(formula_, ns_of(t), false);
  const std::optional<bool> best = prefix.value(formula_, ns_of(t), true);
  if (worst && best && *worst == *best) return worst;
  return std::nullopt;
}

std::optional<Decision> PrefixVerdicts::decision(Duration t) const {
  const auto exists = exists_from_.find(t);
  if (exists == exists_from_.end()) return std::nullopt;
  // More input only narrows the two extremes, so once decided a verdict stays decided.
  std::size_t below = 1;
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
  return Decision{below - 1, *decided(t, below), std::max(below - 1, exists->second)};
}

}  // namespace tavrin::reference
