// Time per input sample of (x > 0) U[0, w] (y > 0) in the delayed form (float robustness) and
// the eager form (verdicts), and time per emitted output step in the RoSI form (intervals), for
// windows of w samples. x and y are sampled together every millisecond; each step is one
// sample. Random data in [-1, 1), and monotone data (both falling), under which the left
// operand's running minimum keeps falling and no window is decided before its end.
//
// The RoSI form emits every open time on every update, so its output per sample grows with w;
// its runs stop after a budget of output steps.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "operators/atomic_operators.hpp"
#include "operators/until_operator.hpp"

namespace {

using namespace tavrin;

constexpr std::size_t SAMPLES = 1'000'000;
constexpr std::size_t ROSI_OUTPUT_BUDGET = 200'000'000;

template <class Y>
OperatorPtr<Y> positive(const char* signal) {
  return std::make_unique<Atomic<Y>>(Predicate{Predicate::GreaterThan{intern(signal), 0.0}},
                                     false);
}

std::vector<Step<double>> samples(bool monotone) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<Step<double>> steps;
  steps.reserve(SAMPLES);
  const Name x = intern("x");
  const Name y = intern("y");
  for (std::size_t i = 0; steps.size() < SAMPLES; ++i) {
    const Duration t = Duration::from_nanos(i * 1'000'000);
    const double falling = -static_cast<double>(i);
    steps.push_back({x, monotone ? falling : uniform(rng), t});
    steps.push_back({y, monotone ? falling - 0.5 : uniform(rng), t});
  }
  return steps;
}

struct Run {
  double ns_per_sample;
  double ns_per_output;
  std::size_t samples;
  std::size_t outputs;
  std::size_t total_size;
};

template <class Y, bool EAGER, bool ROSI>
Run measure(const std::vector<Step<double>>& steps, std::size_t w, std::size_t output_budget) {
  const Duration end = Duration::from_nanos(w * 1'000'000);
  Until<Y, EAGER, ROSI> op(TimeInterval{Duration{}, end}, positive<Y>("x"), positive<Y>("y"));
  op.get_signal_identifiers();
  std::vector<Step<Y>> out;
  std::size_t outputs = 0;
  std::size_t fed = 0;
  const auto begin = std::chrono::steady_clock::now();
  for (const Step<double>& step : steps) {
    out.clear();
    op.update(step, out);
    outputs += out.size();
    ++fed;
    if (outputs >= output_budget) break;
  }
  const auto elapsed = std::chrono::steady_clock::now() - begin;
  const double ns = static_cast<double>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
  return {ns / static_cast<double>(fed),
          outputs == 0 ? 0.0 : ns / static_cast<double>(outputs), fed, outputs,
          op.total_size()};
}

void table(const char* title, bool monotone) {
  const std::vector<Step<double>> steps = samples(monotone);
  std::printf("%s\n", title);
  std::printf("%8s | %14s %14s | %14s %14s | %14s %12s %12s\n", "w", "delayed ns/smp",
              "bytes", "eager ns/smp", "bytes", "rosi ns/output", "outputs", "samples");
  for (const std::size_t w : {10u, 100u, 1'000u, 10'000u, 100'000u}) {
    const Run delayed = measure<double, false, false>(steps, w, SIZE_MAX);
    const Run eager = measure<bool, true, false>(steps, w, SIZE_MAX);
    const Run rosi = measure<RobustnessInterval, false, true>(steps, w, ROSI_OUTPUT_BUDGET);
    std::printf("%8zu | %14.1f %14zu | %14.1f %14zu | %14.2f %12zu %12zu\n", w,
                delayed.ns_per_sample, delayed.total_size, eager.ns_per_sample,
                eager.total_size, rosi.ns_per_output, rosi.outputs, rosi.samples);
  }
}

}  // namespace

int main() {
  table("random data", false);
  table("monotone data", true);
}
