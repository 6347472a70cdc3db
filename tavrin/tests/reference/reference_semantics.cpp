#include "reference_semantics.hpp"

#include <algorithm>
#include <limits>
#include <random>
#include <set>
#include <utility>

#include "text_forms.hpp"
#include "value_algebra.hpp"

namespace tavrin::reference {

namespace {

// Far beyond any trace, but far enough from the limits that shifting by an interval is safe.
constexpr Ns NEVER = std::numeric_limits<Ns>::min() / 4;
constexpr Ns ALWAYS = std::numeric_limits<Ns>::max() / 4;

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

using Kind = Formula::Kind;

std::set<std::string> signals_of(const Formula& f) {
  std::set<std::string> names;
  if (f.kind == Kind::Greater || f.kind == Kind::Less) names.insert(f.signal);
  for (const Formula& operand : f.operands) names.merge(signals_of(operand));
  return names;
}

Ns start_of(const Formula& f) { return ns_of(f.interval.start); }
Ns end_of(const Formula& f) { return ns_of(f.interval.end); }

Ns lookahead_of(const Formula& f) {
  Ns deepest = 0;
  for (const Formula& operand : f.operands) deepest = std::max(deepest, lookahead_of(operand));
  const bool temporal =
      f.kind == Kind::Eventually || f.kind == Kind::Globally || f.kind == Kind::Until;
  return temporal ? end_of(f) + deepest : deepest;
}

void sort_unique(std::vector<Ns>& times) {
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
}

}  // namespace

struct Reference::Node {
  std::vector<Ns> times;  // evaluation times, ascending
  std::vector<double> robustness;
  std::vector<bool> verdict;
  // Per trace step: what `final_through` and `fixed_through` answer for this subformula.
  std::vector<std::optional<Ns>> final_through;
  std::vector<Ns> fixed_through;
  std::vector<Node> operands;

  template <class V>
  const std::vector<V>& values() const {
    if constexpr (std::is_same_v<V, double>) {
      return robustness;
    } else {
      return verdict;
    }
  }

  // The value in force at t under zero-order hold; absent before the first time.
  template <class V>
  std::optional<V> at(Ns t) const {
    const auto after = std::upper_bound(times.begin(), times.end(), t);
    if (after == times.begin()) return std::nullopt;
    return values<V>()[static_cast<std::size_t>(after - times.begin() - 1)];
  }

  // The indices of the times in (lo, hi].
  std::pair<std::size_t, std::size_t> inside(Ns lo, Ns hi) const {
    const auto first = std::upper_bound(times.begin(), times.end(), lo);
    const auto last = std::upper_bound(times.begin(), times.end(), hi);
    return {static_cast<std::size_t>(first - times.begin()),
            static_cast<std::size_t>(std::max(first, last) - times.begin())};
  }
};

namespace {

using Node = Reference::Node;

// The operator's value over the window [tau + start, tau + end] of its operand.
template <class V>
V window_value(const Formula& f, const Node& operand, Ns tau) {
  const Ns lo = tau + start_of(f);
  const Ns hi = tau + end_of(f);
  const auto combine = f.kind == Kind::Eventually ? Algebra<V>::disj : Algebra<V>::conj;
  // An evaluation time is never before the operand's first time, so the window's start has a
  // value.
  V acc = *operand.at<V>(lo);
  const auto [first, last] = operand.inside(lo, hi);
  for (std::size_t i = first; i < last; ++i) acc = combine(acc, operand.values<V>()[i]);
  return acc;
}

// The or over the moments t' of [tau + start, tau + end] at which the right operand has a
// value, of the and of the right value at t' and every left value over [tau, t']. Both
// signals are constant between their times, so the moments that matter are the window's
// start and the operands' times inside the window. A window in which the right operand never
// has a value holds no moment at which it is satisfied.
template <class V>
V until_value(const Formula& f, const Node& left, const Node& right, Ns tau) {
  const Ns lo = tau + start_of(f);
  const Ns hi = tau + end_of(f);
  std::vector<Ns> moments{lo};
  for (const Node* side : {&left, &right}) {
    const auto [first, last] = side->inside(lo, hi);
    moments.insert(moments.end(), side->times.begin() + static_cast<std::ptrdiff_t>(first),
                   side->times.begin() + static_cast<std::ptrdiff_t>(last));
  }
  sort_unique(moments);

  std::optional<V> best;
  for (const Ns moment : moments) {
    const std::optional<V> right_value = right.at<V>(moment);
    if (!right_value) continue;
    V left_value = *left.at<V>(tau);
    const auto [first, last] = left.inside(tau, moment);
    for (std::size_t i = first; i < last; ++i) {
      left_value = Algebra<V>::conj(left_value, left.values<V>()[i]);
    }
    const V candidate = Algebra<V>::conj(left_value, *right_value);
    best = best ? Algebra<V>::disj(*best, candidate) : candidate;
  }
  return best.value_or(Algebra<V>::constant(false));
}

template <class V>
std::vector<V> values_of(const Formula& f, const Node& node, const Trace& trace,
                         const std::vector<std::size_t>& samples) {
  std::vector<V> values;
  values.reserve(node.times.size());
  for (std::size_t i = 0; i < node.times.size(); ++i) {
    const Ns t = node.times[i];
    switch (f.kind) {
      case Kind::Greater:
      case Kind::Less:
        values.push_back(Algebra<V>::compare(f.kind, trace[samples[i]].value, f.threshold));
        break;
      case Kind::True:
      case Kind::False:
        values.push_back(Algebra<V>::constant(f.kind == Kind::True));
        break;
      case Kind::Not:
        values.push_back(Algebra<V>::negate(*node.operands[0].at<V>(t)));
        break;
      case Kind::And:
      case Kind::Or: {
        const V left = *node.operands[0].at<V>(t);
        const V right = *node.operands[1].at<V>(t);
        values.push_back(f.kind == Kind::And ? Algebra<V>::conj(left, right)
                                             : Algebra<V>::disj(left, right));
        break;
      }
      case Kind::Eventually:
      case Kind::Globally:
        values.push_back(window_value<V>(f, node.operands[0], t));
        break;
      case Kind::Until:
        values.push_back(until_value<V>(f, node.operands[0], node.operands[1], t));
        break;
    }
  }
  return values;
}

// received[i]: whether the routing of the binary operators above hands sample i to this
// subformula. A subtree that reads no signal is handed every sample its parent gets.
Node evaluate(const Formula& f, const Trace& trace, const std::vector<bool>& received) {
  Node node;
  const std::size_t steps = trace.size();
  node.final_through.assign(steps, std::nullopt);
  node.fixed_through.assign(steps, NEVER);

  std::vector<std::size_t> samples;  // leaves: the sample behind each time
  switch (f.kind) {
    case Kind::Greater:
    case Kind::Less:
    case Kind::True:
    case Kind::False: {
      const bool comparison = f.kind == Kind::Greater || f.kind == Kind::Less;
      std::optional<Ns> newest;
      for (std::size_t k = 0; k < steps; ++k) {
        const Ns now = ns_of(trace[k].time);
        if (received[k] && (!comparison || trace[k].signal == f.signal)) {
          if (node.times.empty() || node.times.back() != now) {
            node.times.push_back(now);
            samples.push_back(k);
          }
          newest = now;
        }
        node.final_through[k] = newest;
        // Later samples are never earlier than this one, and a later sample of the compared
        // signal can still come at this very time unless one already has.
        node.fixed_through[k] = !comparison ? ALWAYS : newest == now ? now : now - 1;
      }
      break;
    }
    case Kind::Not: {
      node.operands.push_back(evaluate(f.operands[0], trace, received));
      const Node& operand = node.operands[0];
      node.times = operand.times;
      node.final_through = operand.final_through;
      node.fixed_through = operand.fixed_through;
      break;
    }
    case Kind::And:
    case Kind::Or:
    case Kind::Until: {
      for (const Formula& operand : f.operands) {
        const std::set<std::string> names = signals_of(operand);
        std::vector<bool> routed(steps);
        for (std::size_t k = 0; k < steps; ++k) {
          routed[k] = received[k] && (names.empty() || names.contains(trace[k].signal));
        }
        node.operands.push_back(evaluate(operand, trace, routed));
      }
      const Node& left = node.operands[0];
      const Node& right = node.operands[1];
      if (left.times.empty() || right.times.empty()) break;
      const Ns back = f.kind == Kind::Until ? end_of(f) : 0;
      // The first time with a value: a connective needs both operands' values; an until
      // needs the left operand's value at the evaluation time, and schedules no time before
      // the earliest output of the first sample after which either operand output anything.
      Ns first = std::max(left.times.front(), right.times.front());
      if (f.kind == Kind::Until) {
        std::size_t k = 0;
        while (k < steps && !left.final_through[k] && !right.final_through[k]) ++k;
        Ns first_time = std::min(left.times.front(), right.times.front());
        if (k < steps && !left.final_through[k]) first_time = right.times.front();
        if (k < steps && !right.final_through[k]) first_time = left.times.front();
        first = std::max(first_time, left.times.front());
      }
      for (const Node* side : {&left, &right}) {
        for (const Ns g : side->times) {
          for (const Ns c : {g, g - start_of(f), g - end_of(f)}) {
            if (c >= first) node.times.push_back(c);
            if (f.kind != Kind::Until) break;
          }
        }
      }
      sort_unique(node.times);
      for (std::size_t k = 0; k < steps; ++k) {
        node.fixed_through[k] = std::min(left.fixed_through[k], right.fixed_through[k]) - back;
        if (!left.final_through[k] || !right.final_through[k]) continue;
        const Ns known = std::min(*left.final_through[k], *right.final_through[k]) - back;
        if (known >= first) node.final_through[k] = known;
      }
      break;
    }
    case Kind::Eventually:
    case Kind::Globally: {
      node.operands.push_back(evaluate(f.operands[0], trace, received));
      const Node& operand = node.operands[0];
      if (operand.times.empty()) break;
      const Ns first = operand.times.front();
      for (const Ns t : operand.times) {
        for (const Ns c : {t, t - start_of(f), t - end_of(f)}) {
          if (c >= first) node.times.push_back(c);
        }
      }
      sort_unique(node.times);
      for (std::size_t k = 0; k < steps; ++k) {
        node.fixed_through[k] = operand.fixed_through[k] - end_of(f);
        if (!operand.final_through[k]) continue;
        const Ns known = *operand.final_through[k] - end_of(f);
        if (known >= first) node.final_through[k] = known;
      }
      break;
    }
  }
  node.robustness = values_of<double>(f, node, trace, samples);
  node.verdict = values_of<bool>(f, node, trace, samples);
  return node;
}

}  // namespace

Reference::Reference(const Formula& f, const Trace& trace)
    : root_(
          std::make_shared<const Node>(evaluate(f, trace, std::vector<bool>(trace.size(), true)))) {
  for (const Ns t : root_->times) times_.push_back(duration_of(t));
}

std::optional<double> Reference::robustness(Duration t) const {
  return root_->at<double>(ns_of(t));
}

std::optional<bool> Reference::verdict(Duration t) const { return root_->at<bool>(ns_of(t)); }

std::optional<Duration> Reference::final_through(std::size_t step) const {
  const std::optional<Ns> known = root_->final_through.at(step);
  if (!known) return std::nullopt;
  return duration_of(*known);
}

std::optional<Duration> Reference::fixed_through(std::size_t step) const {
  const Ns fixed = root_->fixed_through.at(step);
  if (fixed < 0) return std::nullopt;
  if (fixed >= ALWAYS / 2) return Duration::MAX;
  return duration_of(fixed);
}

// Random cases.

namespace {

using Rng = std::mt19937_64;

bool chance(Rng& rng, double p) { return std::bernoulli_distribution(p)(rng); }

template <class T>
T pick(Rng& rng, const std::vector<T>& choices) {
  return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(rng)];
}

Ns uniform(Rng& rng, Ns lo, Ns hi) { return std::uniform_int_distribution<Ns>(lo, hi)(rng); }

Formula random_leaf(Rng& rng, const std::vector<std::string>& signals) {
  Formula leaf;
  if (chance(rng, 0.12)) {
    leaf.kind = chance(rng, 0.5) ? Kind::True : Kind::False;
    return leaf;
  }
  leaf.kind = chance(rng, 0.5) ? Kind::Greater : Kind::Less;
  leaf.signal = pick(rng, signals);
  leaf.threshold = pick(rng, std::vector<double>{-1.0, 0.0, 0.5, 1.0, 2.0});
  return leaf;
}

// Bounds on the sampling grid: start and end a few units apart, sometimes equal or zero.
TimeInterval random_interval(Rng& rng, Ns unit) {
  if (chance(rng, 0.1)) return {};
  const Ns start = unit * uniform(rng, 0, 2);
  const Ns end = start + unit * uniform(rng, 0, 3);
  return {duration_of(start), duration_of(end)};
}

Formula random_formula(Rng& rng, const std::vector<std::string>& signals, int depth, int max_depth,
                       Ns unit) {
  static const std::vector<Kind> kinds{
      Kind::Not,      Kind::And,        Kind::Or,       Kind::And,   Kind::Or,    Kind::Eventually,
      Kind::Globally, Kind::Eventually, Kind::Globally, Kind::Until, Kind::Until, Kind::Until};
  const double leaf_chance = depth == 0 ? 0.05 : 0.15 + 0.2 * depth;
  if (depth >= max_depth || chance(rng, leaf_chance)) return random_leaf(rng, signals);

  Formula f;
  f.kind = pick(rng, kinds);
  const int operands = f.kind == Kind::And || f.kind == Kind::Or || f.kind == Kind::Until ? 2 : 1;
  if (f.kind == Kind::Eventually || f.kind == Kind::Globally || f.kind == Kind::Until) {
    f.interval = random_interval(rng, unit);
  }
  for (int i = 0; i < operands; ++i) {
    f.operands.push_back(random_formula(rng, signals, depth + 1, max_depth, unit));
  }
  return f;
}

double random_value(Rng& rng) {
  const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
  if (u < 0.05) return NaN;
  if (u < 0.08) return INF;
  if (u < 0.11) return -INF;
  return pick(rng, std::vector<double>{-2.0, -1.0, -0.5, 0.0, 0.5, 1.0, 2.0, 3.0});
}

// One signal's sample times: on a grid of `unit`, or irregular with gaps from a nanosecond
// to a few seconds; `length` grid points, or at most that many irregular samples. Signals of
// one trace get different rates, so that one can lag behind another.
std::vector<Ns> random_times(Rng& rng, bool grid, Ns unit, Ns length, bool at_zero) {
  std::vector<Ns> times;
  if (grid) {
    const double density = std::uniform_real_distribution<double>(0.15, 1.0)(rng);
    const Ns first = at_zero ? 0 : uniform(rng, 0, length / 2);
    for (Ns i = first; i < length; ++i) {
      if (i == first || chance(rng, density)) times.push_back(i * unit);
    }
    return times;
  }
  Ns t = at_zero ? 0 : uniform(rng, 0, 2 * NS_PER_SEC);
  const Ns count = uniform(rng, 2, length);
  const Ns slowness = pick(rng, std::vector<Ns>{1, 1, 3});
  for (Ns i = 0; i < count; ++i) {
    times.push_back(t);
    const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    if (u < 0.1) {
      t += uniform(rng, 1, 1000);
    } else if (u < 0.4) {
      t += uniform(rng, 1, 6) * (NS_PER_SEC / 8);
    } else {
      t += slowness * uniform(rng, NS_PER_SEC / 1000, 6 * NS_PER_SEC / 5);
    }
  }
  return times;
}

}  // namespace

Case random_case(std::uint64_t seed, const CaseOptions& options) {
  Rng rng(seed);
  const std::vector<std::string> signals =
      chance(rng, 0.5) ? std::vector<std::string>{"x", "y"} : std::vector<std::string>{"x"};
  const bool grid = chance(rng, 0.6);
  const Ns unit = grid ? pick(rng, std::vector<Ns>{NS_PER_SEC / 4, NS_PER_SEC / 2, NS_PER_SEC})
                       : NS_PER_SEC / 4;
  Case c;
  c.formula = random_formula(rng, signals, 0, options.max_depth, unit);

  // Mostly short traces; some long enough that the operators prune their caches many times.
  const Ns length = chance(rng, 0.15) ? uniform(rng, 20, 60) : uniform(rng, 3, 12);
  // Samples with a random key that orders samples of different signals at one time.
  std::vector<std::pair<std::pair<Ns, std::uint64_t>, Sample>> keyed;
  Ns newest = 0;
  for (const std::string& signal : signals) {
    for (const Ns t : random_times(rng, grid, unit, length, options.all_start_at_zero)) {
      keyed.push_back({{t, rng()}, {signal, random_value(rng), duration_of(t)}});
      newest = std::max(newest, t);
    }
  }
  // Sometimes a last sample of every signal far enough ahead that every window before it
  // is complete.
  if (chance(rng, 0.4)) {
    const Ns last = newest + lookahead_of(c.formula) + unit;
    for (const std::string& signal : signals) {
      keyed.push_back({{last, rng()}, {signal, random_value(rng), duration_of(last)}});
    }
  }
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [key, sample] : keyed) c.trace.push_back(std::move(sample));
  return c;
}

Formula greater(std::string signal, double threshold) {
  return {Kind::Greater, std::move(signal), threshold, {}, {}};
}

Formula temporal(Formula::Kind kind, TimeInterval interval, std::vector<Formula> operands) {
  return {kind, {}, 0.0, interval, std::move(operands)};
}

Formula temporal(Formula::Kind kind, double start, double end, std::vector<Formula> operands) {
  return temporal(kind, {duration_from_secs(start), duration_from_secs(end)}, std::move(operands));
}

Trace samples(std::vector<std::tuple<const char*, double, double>> lines) {
  Trace trace;
  for (const auto& [signal, value, time] : lines) {
    trace.push_back({signal, value, duration_from_secs(time)});
  }
  std::stable_sort(trace.begin(), trace.end(),
                   [](const Sample& a, const Sample& b) { return a.time < b.time; });
  return trace;
}

bool has_constant(const Formula& f) {
  return f.kind == Kind::True || f.kind == Kind::False ||
         std::any_of(f.operands.begin(), f.operands.end(), has_constant);
}

bool all_start_at_zero(const Trace& trace) {
  std::set<std::string> seen;
  for (const Sample& s : trace) {
    if (seen.insert(s.signal).second && s.time != Duration{}) return false;
  }
  return true;
}

Trace with_settling_samples(const Formula& f, const Trace& trace) {
  std::vector<std::string> signals;
  for (const Sample& s : trace) {
    if (std::find(signals.begin(), signals.end(), s.signal) == signals.end()) {
      signals.push_back(s.signal);
    }
  }
  Trace longer = trace;
  const Ns gap = lookahead_of(f) + NS_PER_SEC;
  Ns t = trace.empty() ? 0 : ns_of(trace.back().time);
  for (int round = 0; round < 3; ++round) {
    t += gap;
    for (const std::string& signal : signals) longer.push_back({signal, 0.0, duration_of(t)});
  }
  return longer;
}

std::vector<Formula> smaller_formulas(const Formula& f) {
  std::vector<Formula> smaller(f.operands.begin(), f.operands.end());
  const bool temporal =
      f.kind == Kind::Eventually || f.kind == Kind::Globally || f.kind == Kind::Until;
  if (temporal) {
    for (const TimeInterval shorter :
         {TimeInterval{{}, f.interval.end}, TimeInterval{f.interval.start, f.interval.start}}) {
      if (shorter == f.interval) continue;
      Formula g = f;
      g.interval = shorter;
      smaller.push_back(std::move(g));
    }
  }
  for (std::size_t i = 0; i < f.operands.size(); ++i) {
    for (Formula& operand : smaller_formulas(f.operands[i])) {
      Formula g = f;
      g.operands[i] = std::move(operand);
      smaller.push_back(std::move(g));
    }
  }
  return smaller;
}

std::string seconds_text(Duration d) {
  std::string text = std::to_string(d.secs);
  if (d.nanos != 0) {
    std::string fraction = std::to_string(d.nanos);
    fraction.insert(0, 9 - fraction.size(), '0');
    while (fraction.back() == '0') fraction.pop_back();
    text += '.' + fraction;
  }
  return text;
}

std::string trace_text(const Trace& trace) {
  std::string text;
  for (const Sample& s : trace) {
    text += "  " + s.signal + ' ';
    write_plain_float(text, s.value);
    text += ' ' + seconds_text(s.time) + '\n';
  }
  return text;
}

Step<double> input_step(const Sample& sample) {
  return {intern(sample.signal), sample.value, sample.time};
}

}  // namespace tavrin::reference
