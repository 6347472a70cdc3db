#include "decided_values.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "value_algebra.hpp"

namespace tavrin::reference {

namespace {

using Kind = Formula::Kind;

// What the input says of a subformula at one moment.
template <class V>
struct Known {
  bool has_value = false;
  std::optional<V> decided;  // absent while later samples can still change it
};

template <class V>
Known<V> open() {
  return {true, std::nullopt};
}

// And or Or in three values: decided where both operands are, or where one has the value that
// decides the connective whatever the other turns out to be.
template <class V>
Known<V> connect(bool conjunction, const Known<V>& left, const Known<V>& right) {
  if (!left.has_value || !right.has_value) return {};
  if (left.decided && right.decided) {
    return {true, conjunction ? Algebra<V>::conj(*left.decided, *right.decided)
                              : Algebra<V>::disj(*left.decided, *right.decided)};
  }
  const V deciding = Algebra<V>::constant(!conjunction);
  if (left.decided == deciding || right.decided == deciding) return {true, deciding};
  return open<V>();
}

// What the samples of an input say about each signal, and the times at which each
// subformula's value may change over that input.
class Prefix {
 public:
  Prefix(const Formula& f, std::span<const Sample> input) {
    for (const Sample& s : input) samples_[s.signal].emplace_back(ns_of(s.time), s.value);
    collect_changes(f);
  }

  template <class V>
  Known<V> value(const Formula& f, Ns u) const {
    switch (f.kind) {
      case Kind::True:
      case Kind::False:
        return {true, Algebra<V>::constant(f.kind == Kind::True)};
      case Kind::Greater:
      case Kind::Less:
        return comparison<V>(f, u);
      case Kind::Not: {
        Known<V> v = value<V>(f.operands[0], u);
        if (v.decided) v.decided = Algebra<V>::negate(*v.decided);
        return v;
      }
      case Kind::And:
      case Kind::Or:
        return connect(f.kind == Kind::And, value<V>(f.operands[0], u), value<V>(f.operands[1], u));
      case Kind::Eventually:
      case Kind::Globally:
        return window<V>(f, u);
      case Kind::Until:
        return until<V>(f, u);
    }
    return {};
  }

 private:
  template <class V>
  Known<V> comparison(const Formula& f, Ns u) const {
    const auto found = samples_.find(f.signal);
    if (found == samples_.end()) return open<V>();
    const std::vector<std::pair<Ns, double>>& s = found->second;
    if (u < s.front().first) return {};
    if (u > s.back().first) return open<V>();
    const auto after =
        std::upper_bound(s.begin(), s.end(), std::pair{u, 0.0},
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    return {true, Algebra<V>::compare(f.kind, std::prev(after)->second, f.threshold)};
  }

  // The times within (lo, hi] at which g's value may change.
  std::vector<Ns> changes_in(const Formula& g, Ns lo, Ns hi) const {
    const std::vector<Ns>& c = changes_.at(&g);
    const auto first = std::upper_bound(c.begin(), c.end(), lo);
    return {first, std::max(first, std::upper_bound(c.begin(), c.end(), hi))};
  }

  // lo, then the times at which g's value may change within (lo, hi]: the moments that
  // stand for all of [lo, hi].
  std::vector<Ns> moments(const Formula& g, Ns lo, Ns hi) const {
    std::vector<Ns> m{lo};
    const std::vector<Ns> later = changes_in(g, lo, hi);
    m.insert(m.end(), later.begin(), later.end());
    return m;
  }

  // F and G fold their operand over [u + a, u + b]; moments without a value do not count.
  template <class V>
  Known<V> window(const Formula& f, Ns u) const {
    const Formula& g = f.operands[0];
    const bool conjunction = f.kind == Kind::Globally;
    std::optional<Known<V>> acc;
    for (const Ns m : moments(g, u + ns_of(f.interval.start), u + ns_of(f.interval.end))) {
      const Known<V> v = value<V>(g, m);
      if (!v.has_value) continue;
      acc = acc ? connect(conjunction, *acc, v) : v;
    }
    return acc.value_or(Known<V>{});
  }

  // The or over the moments m of [u + a, u + b] at which the right operand has a value, of
  // the right value at m and the left values over [u, m]; false where there is no such m.
  template <class V>
  Known<V> until(const Formula& f, Ns u) const {
    const Formula& l = f.operands[0];
    const Formula& r = f.operands[1];
    const Known<V> at_u = value<V>(l, u);
    if (!at_u.has_value) return {};
    const Ns lo = u + ns_of(f.interval.start);
    const Ns hi = u + ns_of(f.interval.end);
    std::vector<Ns> m = moments(r, lo, hi);
    const std::vector<Ns> left_changes = changes_in(l, lo, hi);
    m.insert(m.end(), left_changes.begin(), left_changes.end());
    std::sort(m.begin(), m.end());
    m.erase(std::unique(m.begin(), m.end()), m.end());
    std::optional<Known<V>> best;
    for (const Ns moment : m) {
      const Known<V> right = value<V>(r, moment);
      if (!right.has_value) continue;
      Known<V> left = at_u;
      for (const Ns v : changes_in(l, u, moment)) {
        const Known<V> lv = value<V>(l, v);
        if (lv.has_value) left = connect(true, left, lv);
      }
      const Known<V> candidate = connect(true, left, right);
      best = best ? connect(false, *best, candidate) : candidate;
    }
    return best.value_or(Known<V>{true, Algebra<V>::constant(false)});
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
        // Just after the newest sample the value becomes open.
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

std::optional<double> decided_robustness(const Formula& f, std::span<const Sample> input,
                                         Duration t) {
  return Prefix(f, input).value<double>(f, ns_of(t)).decided;
}

std::optional<bool> decided_verdict(const Formula& f, std::span<const Sample> input, Duration t) {
  return Prefix(f, input).value<bool>(f, ns_of(t)).decided;
}

}  // namespace tavrin::reference
