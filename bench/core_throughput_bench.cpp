// Samples per second on one core through the whole library monitor (synchronizer, operator
// tree, output object), without Python: G[0, w](x > 0) for windows of 10 to 100,000 samples
// under the four semantics, and G[0, 100](x > 0) && F[0, 10](y < 1) over two signals; then
// how far the resident set grows over 10^7 samples. Samples are one second apart, so a window
// of w seconds holds w samples. Run without arguments.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "monitor.hpp"
#include "parser.hpp"

namespace {

using namespace tavrin;

constexpr std::size_t WINDOWS[] = {10, 100, 1'000, 10'000, 100'000};
constexpr std::size_t BLOCK = 200'000;
// RoSI repeats every open time in each update, so filling a window costs w^2 / 2 output steps.
constexpr std::size_t ROSI_LARGEST_WINDOW = 10'000;
constexpr int BLOCKS = 5;
constexpr std::size_t MEMORY_SAMPLES = 10'000'000;
constexpr double TARGET_G = 20e6;
constexpr double TARGET_CONJUNCTION = 5e6;

std::size_t sink = 0;

// Random values in [-1, 1], so that the predicates flip often and the windows' caches hold
// about as much as they do on real signals.
class Source {
 public:
  explicit Source(std::vector<Name> signals) : signals_(std::move(signals)) {}
  // The i-th sample: the signals take turns, each sample one second after the one before.
  Step<double> operator()(std::size_t i) {
    const Name signal = signals_[i % signals_.size()];
    return {signal, uniform_(random_), Duration::from_secs(i)};
  }

 private:
  std::vector<Name> signals_;
  std::mt19937_64 random_{7};
  std::uniform_real_distribution<double> uniform_{-1.0, 1.0};
};

template <class Y>
StlMonitor<Y> make_monitor(const std::string& formula, Semantics semantics) {
  // As the Python module builds it: every signal starts at 0.0.
  auto built = StlMonitor<Y>::builder()
                   .formula(*parse_formula(formula))
                   .semantics(semantics)
                   .initialize_signals_to_zero()
                   .build();
  if (!built) {
    std::fprintf(stderr, "%s: %s\n", formula.c_str(), built.error().c_str());
    std::exit(1);
  }
  return std::move(*built);
}

struct Rate {
  double samples_per_second;
  double outputs_per_sample;
};

// Warms the monitor over two windows, then times blocks of samples made beforehand; the fastest
// block counts, so that other work on the machine shows as little as can be.
template <class Y>
Rate measure(StlMonitor<Y>& monitor, Source& source, std::size_t warm_up, std::size_t block) {
  std::size_t i = 0;
  for (; i < warm_up; ++i) sink += monitor.process_step(source(i)).evaluations.size();
  std::vector<Step<double>> steps(block);
  Rate best{0, 0};
  for (int b = 0; b < BLOCKS; ++b) {
    for (Step<double>& step : steps) step = source(i++);
    std::size_t outputs = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const Step<double>& step : steps) {
      for (const auto& evaluation : monitor.process_step(step).evaluations) {
        outputs += evaluation.outputs.size();
      }
    }
    const auto stop = std::chrono::steady_clock::now();
    sink += outputs;
    const double rate =
        static_cast<double>(block) / std::chrono::duration<double>(stop - start).count();
    if (rate > best.samples_per_second) {
      best = {rate, static_cast<double>(outputs) / static_cast<double>(block)};
    }
  }
  return best;
}

template <class Y>
Rate rate_of(const std::string& formula, Semantics semantics, std::vector<Name> signals,
             std::size_t w) {
  StlMonitor<Y> monitor = make_monitor<Y>(formula, semantics);
  const std::size_t warm_up = 2 * w * signals.size() + 100;
  Source source(std::move(signals));
  const std::size_t block =
      semantics == Semantics::RobustnessInterval ? std::max<std::size_t>(200, BLOCK / w) : BLOCK;
  return measure(monitor, source, warm_up, block);
}

const char* verdict(double rate, double target) { return rate >= target ? "ok" : "MISSED"; }

std::size_t rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  }
  return 0;
}

void window_table() {
  const Name x = intern("x");
  std::printf(
      "G[0, w](x > 0), M samples/s on one core through StlMonitor::process_step"
      " (target >= %.0f M/s delayed)\n",
      TARGET_G / 1e6);
  std::printf(
      "| w | DelayedQuantitative | DelayedQualitative | EagerQualitative | Rosi "
      "(M output steps/s) |\n|---|---|---|---|---|\n");
  for (const std::size_t w : WINDOWS) {
    const std::string formula = "G[0, " + std::to_string(w) + "](x > 0)";
    const Rate quantitative = rate_of<double>(formula, Semantics::DelayedQuantitative, {x}, w);
    const Rate qualitative = rate_of<bool>(formula, Semantics::DelayedQualitative, {x}, w);
    const Rate eager = rate_of<bool>(formula, Semantics::EagerQualitative, {x}, w);
    std::printf("| %zu | %.1f %s | %.1f | %.1f | ", w, quantitative.samples_per_second / 1e6,
                verdict(quantitative.samples_per_second, TARGET_G),
                qualitative.samples_per_second / 1e6, eager.samples_per_second / 1e6);
    if (w > ROSI_LARGEST_WINDOW) {
      std::printf("- |\n");
      continue;
    }
    const Rate rosi = rate_of<RobustnessInterval>(formula, Semantics::RobustnessInterval, {x}, w);
    std::printf("%.1f k samples, %.1f M outputs |\n", rosi.samples_per_second / 1e3,
                rosi.samples_per_second * rosi.outputs_per_sample / 1e6);
  }
}

void conjunction_line() {
  const std::string formula = "G[0, 100](x > 0) && F[0, 10](y < 1)";
  const std::vector<Name> signals{intern("x"), intern("y")};
  std::printf("\n%s, M samples/s (target >= %.0f M/s delayed)\n", formula.c_str(),
              TARGET_CONJUNCTION / 1e6);
  std::printf(
      "| DelayedQuantitative | DelayedQualitative | EagerQualitative | Rosi (M output "
      "steps/s) |\n|---|---|---|---|\n");
  const Rate quantitative = rate_of<double>(formula, Semantics::DelayedQuantitative, signals, 100);
  const Rate qualitative = rate_of<bool>(formula, Semantics::DelayedQualitative, signals, 100);
  const Rate eager = rate_of<bool>(formula, Semantics::EagerQualitative, signals, 100);
  const Rate rosi =
      rate_of<RobustnessInterval>(formula, Semantics::RobustnessInterval, signals, 100);
  std::printf("| %.1f %s | %.1f | %.1f | %.1f k samples, %.1f M outputs |\n",
              quantitative.samples_per_second / 1e6,
              verdict(quantitative.samples_per_second, TARGET_CONJUNCTION),
              qualitative.samples_per_second / 1e6, eager.samples_per_second / 1e6,
              rosi.samples_per_second / 1e3,
              rosi.samples_per_second * rosi.outputs_per_sample / 1e6);
}

void memory_line() {
  const std::string formula = "G[0, 10000](x > 0)";
  StlMonitor<double> monitor = make_monitor<double>(formula, Semantics::DelayedQuantitative);
  Source source({intern("x")});
  constexpr std::size_t WARM_UP = 1'000'000;
  std::size_t after_warm_up = 0;
  for (std::size_t i = 0; i < MEMORY_SAMPLES; ++i) {
    if (i == WARM_UP) after_warm_up = rss_kib();
    sink += monitor.process_step(source(i)).evaluations.size();
  }
  const std::size_t growth = rss_kib() - after_warm_up;
  std::printf(
      "\nRSS over %zu samples through %s: grew %zu KiB after the first %zu (< 1024 KiB: "
      "%s)\n",
      MEMORY_SAMPLES, formula.c_str(), growth, WARM_UP, growth < 1024 ? "ok" : "MISSED");
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  window_table();
  conjunction_line();
  memory_line();
  std::printf("(checksum %zu)\n", sink);
  return 0;
}
