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
#include "robustness.hpp"
#include "step.hpp"

namespace tavrin {

// Negation: the child's outputs one for one, each value negated. It holds no state of its own.
template <class Y>
class Not final : public StlOperatorTrait<Y> {
 public:
  explicit Not(OperatorPtr<Y> child)
      : child_(std::move(child)), max_lookahead_(child_->get_max_lookahead()) {}

  Not(const Not& other)
      : StlOperatorTrait<Y>(other),
        child_(other.child_->clone()),
        max_lookahead_(other.max_lookahead_),
        output_(other.output_) {}
  Not& operator=(const Not&) = delete;

  std::unique_ptr<StlOperatorTrait<Y>> clone() const override {
    return std::make_unique<Not>(*this);
  }
  void write_text(std::string& out) const override {
    out += "¬(";
    child_->write_text(out);
    out += ')';
  }
  NameSet get_signal_identifiers() override { return child_->get_signal_identifiers(); }
  SignalLookaheads signal_lookaheads() override { return child_->signal_lookaheads(); }
  // Negates in place what the child appended, so a chain of negations adds no storage.
  void update(const Step<double>& step, std::vector<Step<Y>>& out) override {
    const std::size_t first = out.size();
    child_->update(step, out);
    for (std::size_t i = first; i < out.size(); ++i) {
      Step<Y>& s = out[i];
      s.signal = output_;
      s.value = RobustnessSemantics<Y>::negate(s.value);
      s.valid_until = Duration::MAX;
    }
  }
  Duration get_max_lookahead() const override { return max_lookahead_; }
  std::pair<Duration, Duration> reach() const override {
    const auto [first, second] = child_->reach();
    return {second, first};
  }
  void reset() override { child_->reset(); }
  std::optional<Duration> known_through() const override { return child_->known_through(); }
  std::optional<Duration> decided_through() const override { return child_->decided_through(); }
  std::size_t total_size() const override { return 32 + child_->total_size(); }

 private:
  OperatorPtr<Y> child_;
  Duration max_lookahead_;
  // Interned names live as long as the process, so one read serves every update.
  Name output_ = output_name();
};

}  // namespace tavrin
