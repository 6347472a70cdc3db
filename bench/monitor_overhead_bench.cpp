// What the monitor adds to its root operator per sample: `process_step` against the same
// operator tree driven directly with one reused output list, and the heap allocations per
// sample of each. The engine's share is the part of the monitor's time not spent in the root.
// Run without arguments; prints one table row per formula.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>
#include <vector>

#include "allocation_counter.hpp"
#include "monitor.hpp"
#include "operator_tree.hpp"
#include "parser.hpp"

using bench::allocations;

namespace {

using namespace tavrin;

constexpr std::size_t SAMPLES = 2'000'000;
constexpr int ROUNDS = 5;

// A stretch of input that stays in cache, fed again and again with a reset in between, so that
// the measure is of the code rather than of memory.
constexpr std::size_t STRETCH = 4096;

std::vector<Step<double>> stretch() {
  std::vector<Step<double>> steps;
  const Name x = intern("x");
  for (std::size_t i = 0; i < STRETCH; ++i) {
    const double value = std::sin(static_cast<double>(i) * 0.05) + 0.2;
    steps.push_back({x, value, Duration::from_secs(i)});
  }
  return steps;
}

struct Measure {
  double ns_per_sample;
  double allocations_per_sample;
};

// The best of several rounds, each on a fresh subject made by `make`.
void reset(OperatorPtr<double>& root) { root->reset(); }
void reset(StlMonitor<double>& monitor) { monitor.reset(); }

template <class Make, class Feed>
Measure measure(Make make, Feed feed, const std::vector<Step<double>>& steps) {
  Measure best{INFINITY, 0};
  for (int round = 0; round < ROUNDS; ++round) {
    auto subject = make();
    const std::size_t allocations_before = allocations;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t fed = 0; fed < SAMPLES; fed += steps.size()) {
      for (const Step<double>& step : steps) feed(subject, step);
      reset(subject);
    }
    const auto stop = std::chrono::steady_clock::now();
    const double samples = static_cast<double>(SAMPLES / steps.size() * steps.size());
    const double ns = std::chrono::duration<double, std::nano>(stop - start).count();
    best.ns_per_sample = std::min(best.ns_per_sample, ns / samples);
    best.allocations_per_sample = static_cast<double>(allocations - allocations_before) / samples;
  }
  return best;
}

std::size_t sink = 0;

void row(std::string_view formula, const std::vector<Step<double>>& steps) {
  const auto tree = [&] {
    return build_incremental_operator<double>(*parse_formula(formula),
                                              Semantics::DelayedQuantitative, Variables(),
                                              SignalInterpolation::ZeroOrderHold);
  };
  std::vector<Step<double>> out;
  const Measure direct = measure(
      [&] {
        out.clear();
        return tree();
      },
      [&](OperatorPtr<double>& root, const Step<double>& step) {
        out.clear();
        root->update(step, out);
        sink += out.size();
      },
      steps);
  const Measure monitored = measure(
      [&] { return *StlMonitor<double>::builder().formula(*parse_formula(formula)).build(); },
      [&](StlMonitor<double>& monitor, const Step<double>& step) {
        sink += monitor.process_step(step).evaluations.size();
      },
      steps);
  const double share = (monitored.ns_per_sample - direct.ns_per_sample) / monitored.ns_per_sample;
  std::printf("| %-16s | %8.1f | %8.1f | %5.1f %% | %6.2f | %6.2f |\n",
              std::string(formula).c_str(), direct.ns_per_sample, monitored.ns_per_sample,
              100 * share, direct.allocations_per_sample, monitored.allocations_per_sample);
}

}  // namespace

int main() {
  const std::vector<Step<double>> steps = stretch();
  std::printf(
      "| formula          | root ns  | monitor ns | engine share | root allocs | monitor allocs "
      "|\n");
  std::printf("|---|---|---|---|---|---|\n");
  row("x > 0", steps);
  row("!(x > 0)", steps);
  row("G[0, 100](x > 0)", steps);
  std::printf("(checksum %zu)\n", sink);
  return 0;
}
