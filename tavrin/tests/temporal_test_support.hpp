#pragma once

#include <cmath>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "operator_interface.hpp"
#include "robustness.hpp"
#include "step.hpp"

namespace tavrin {

// Values compared as the algebra means them: NaN equals NaN, and -0 equals 0.
inline bool same_value(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }
inline bool same_value(bool a, bool b) { return a == b; }
inline bool same_value(RobustnessInterval a, RobustnessInterval b) {
  return same_value(a.lo, b.lo) && same_value(a.hi, b.hi);
}

inline void PrintTo(const RobustnessInterval& x, std::ostream* os) {
  *os << "(" << x.lo << ", " << x.hi << ")";
}

// A child whose outputs and known-through time are given per update, in order; once the
// script runs out it returns nothing.
template <class Y>
class ScriptedChild final : public StlOperatorTrait<Y> {
 public:
  struct Turn {
    std::vector<Step<Y>> outputs;
    std::optional<Duration> known_through;
  };

  ScriptedChild(std::vector<Turn> turns, Duration lookahead = {},
                std::pair<Duration, Duration> reach = {})
      : turns_(turns.begin(), turns.end()), lookahead_(lookahead), reach_(reach) {}

  std::unique_ptr<StlOperatorTrait<Y>> clone() const override {
    return std::make_unique<ScriptedChild>(*this);
  }
  void write_text(std::string& out) const override { out += "child"; }
  NameSet get_signal_identifiers() override { return {}; }
  void update(const Step<double>&, std::vector<Step<Y>>& out) override {
    if (turns_.empty()) return;
    for (Step<Y> s : turns_.front().outputs) {
      s.signal = output_name();
      out.push_back(s);
    }
    known_through_ = turns_.front().known_through;
    turns_.pop_front();
  }
  Duration get_max_lookahead() const override { return lookahead_; }
  std::pair<Duration, Duration> reach() const override { return reach_; }
  void reset() override {}
  std::optional<Duration> known_through() const override { return known_through_; }
  std::size_t total_size() const override { return 0; }

 private:
  std::deque<Turn> turns_;
  Duration lookahead_;
  std::pair<Duration, Duration> reach_;
  std::optional<Duration> known_through_;
};

}  // namespace tavrin
