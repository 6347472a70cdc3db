// Eager F[0, w](G[0, w](x > 0)) and G[0, w](F[0, w](x > 0)) over random x one millisecond
// apart, for windows of w samples: the time per sample, the fastest of three blocks. An eager
// child may still fill in times after what it calls known, so the outer operator keeps every
// child step beyond that; a window over them must still cost the same whatever its length.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "operators/atomic_operators.hpp"
#include "operators/unary_temporal_operators.hpp"

namespace {

using namespace tavrin;

constexpr std::size_t WINDOWS[] = {10, 100, 1'000, 10'000};
constexpr std::size_t TIMED = 60'000;
const Duration PERIOD = Duration::from_nanos(1'000'000);

template <class Outer, class Inner>
double ns_per_sample(std::size_t w) {
  const TimeInterval window{Duration{}, Duration::from_nanos(w * 1'000'000)};
  Outer op(window, std::make_unique<Inner>(
                       window, std::make_unique<Atomic<bool>>(
                                   Predicate{Predicate::GreaterThan{intern("x"), 0.0}}, false)));
  const Name x = intern("x");
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<Step<bool>> out;
  Duration at;
  const auto feed = [&](std::size_t samples) {
    for (std::size_t i = 0; i < samples; ++i) {
      out.clear();
      op.update({x, uniform(random), at}, out);
      at = at + PERIOD;
    }
  };
  feed(2 * w + 10);
  double best = 0;
  for (int block = 0; block < 3; ++block) {
    const auto start = std::chrono::steady_clock::now();
    feed(TIMED / 3);
    const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
    const double ns = spent.count() / static_cast<double>(TIMED / 3);
    if (block == 0 || ns < best) best = ns;
  }
  return best;
}

template <class Outer, class Inner>
void row(const char* name) {
  std::printf("%-26s", name);
  for (const std::size_t w : WINDOWS) {
    std::printf(" %9.1f", ns_per_sample<Outer, Inner>(w));
    std::fflush(stdout);
  }
  std::printf("\n");
}

}  // namespace

int main() {
  std::printf("eager, ns per sample       ");
  for (const std::size_t w : WINDOWS) std::printf(" %9s", ("w=" + std::to_string(w)).c_str());
  std::printf("\n");
  row<Eventually<bool, true, false>, Globally<bool, true, false>>("F[0, w](G[0, w](x > 0))");
  row<Globally<bool, true, false>, Eventually<bool, true, false>>("G[0, w](F[0, w](x > 0))");
}
