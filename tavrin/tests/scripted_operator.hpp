#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "duration.hpp"
#include "interner.hpp"
#include "operator_interface.hpp"
#include "step.hpp"

namespace tavrin {

// One update of a scripted child: what it returns and what it then answers for
// `known_through`, and for `decided_through` where that reaches further.
template <class Y>
struct ScriptedTurn {
  std::vector<std::pair<double, Y>> outputs;  // (seconds, value)
  std::optional<Duration> known_through = std::nullopt;
  std::optional<Duration> decided_through = std::nullopt;
};

// A child operator that plays a script, one turn per update, whatever the step; after the
// script it returns nothing and keeps its last answer. It stands for children whose timing
// (eager outputs ahead of what they know, values that narrow later) is awkward to provoke
// through real subtrees.
template <class Y>
class ScriptedOperator final : public StlOperatorTrait<Y> {
 public:
  ScriptedOperator(std::vector<ScriptedTurn<Y>> script, NameSet signals = {},
                   Duration lookahead = {})
      : script_(std::move(script)), signals_(std::move(signals)), lookahead_(lookahead) {}

  std::unique_ptr<StlOperatorTrait<Y>> clone() const override {
    return std::make_unique<ScriptedOperator>(*this);
  }
  void write_text(std::string& out) const override { out += "scripted"; }
  NameSet get_signal_identifiers() override { return signals_; }
  void update(const Step<double>&, std::vector<Step<Y>>& out) override {
    if (next_ >= script_.size()) return;
    const ScriptedTurn<Y>& turn = script_[next_++];
    for (const auto& [secs, value] : turn.outputs) {
      out.push_back({output_name(), value, duration_from_secs(secs)});
    }
    known_through_ = turn.known_through;
    decided_through_ = turn.decided_through ? turn.decided_through : turn.known_through;
  }
  Duration get_max_lookahead() const override { return lookahead_; }
  std::pair<Duration, Duration> reach() const override { return {lookahead_, lookahead_}; }
  void reset() override {
    next_ = 0;
    known_through_.reset();
    decided_through_.reset();
  }
  std::optional<Duration> known_through() const override { return known_through_; }
  std::optional<Duration> decided_through() const override { return decided_through_; }
  std::size_t total_size() const override { return 0; }

 private:
  std::vector<ScriptedTurn<Y>> script_;
  NameSet signals_;
  Duration lookahead_;
  std::size_t next_ = 0;
  std::optional<Duration> known_through_;
  std::optional<Duration> decided_through_;
};

}  // namespace tavrin
