// F[0, w](x > 0) and G[0, w](x > 0) over 10^6 samples one millisecond apart, for windows of w
// samples: the time per sample (RoSI: per emitted output step, since every update repeats
// each open time) and the largest memory the operator held, for random, rising and falling
// data. Rising data keeps a whole window in the cache of G, falling data in that of F.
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

constexpr std::size_t SAMPLES = 1'000'000;
constexpr std::size_t WINDOWS[] = {10, 100, 1'000, 10'000, 100'000};
// RoSI updates emit about w steps each; this many are timed per window after a warm-up.
constexpr std::size_t ROSI_TIMED_OUTPUTS = 20'000'000;
const Duration PERIOD = Duration::from_nanos(1'000'000);

enum class Data { Random, Rising, Falling };

std::vector<double> make_data(Data data) {
  std::vector<double> values(SAMPLES);
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  for (std::size_t i = 0; i < SAMPLES; ++i) {
    const double x = static_cast<double>(i);
    values[i] = data == Data::Random ? uniform(random) : data == Data::Rising ? x : -x;
  }
  return values;
}

struct Measure {
  double ns;
  std::size_t max_bytes;
};

template <class Op>
Measure measure(std::size_t w, const std::vector<double>& values, bool per_output) {
  using Y = typename Op::Value;
  const Duration end = Duration::from_nanos(w * 1'000'000);
  Op op({Duration{}, end},
        std::make_unique<Atomic<Y>>(Predicate{Predicate::GreaterThan{intern("x"), 0.0}}, false));
  const Name x = intern("x");
  std::vector<Step<Y>> out;
  // The first window's worth of samples fills the operator; the rest are timed in blocks, of
  // which the fastest counts, so that other work on the machine shows as little as can be.
  const std::size_t warm = w + 10;
  std::size_t last = SAMPLES;
  if (per_output) {
    last = std::min(SAMPLES, warm + std::max<std::size_t>(60, ROSI_TIMED_OUTPUTS / w));
  }
  std::size_t max_bytes = 0;
  std::size_t outputs = 0;
  std::size_t next = 0;
  Duration at;
  auto feed = [&](std::size_t until) {
    for (; next < until; ++next) {
      out.clear();
      op.update({x, values[next], at}, out);
      outputs += out.size();
      at = at + PERIOD;
      if (next % 1024 == 0) max_bytes = std::max(max_bytes, op.total_size());
    }
  };
  feed(warm);
  double best = 0;
  constexpr std::size_t BLOCKS = 3;
  const std::size_t block = (last - warm) / BLOCKS;
  for (std::size_t b = 0; b < BLOCKS; ++b) {
    outputs = 0;
    const std::size_t first = next;
    const auto start = std::chrono::steady_clock::now();
    feed(first + block);
    const auto stop = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(stop - start).count();
    const double per = static_cast<double>(per_output ? outputs : block);
    if (b == 0 || ns / per < best) best = ns / per;
  }
  return {best, std::max(max_bytes, op.total_size())};
}

template <class Op>
void row(const char* form, const char* op, const char* data, const std::vector<double>& values,
         bool per_output, std::string& memory) {
  std::printf("%-8s %s  %-8s", form, op, data);
  char cell[64];
  std::snprintf(cell, sizeof cell, "%-8s %s  %-8s", form, op, data);
  memory += cell;
  for (const std::size_t w : WINDOWS) {
    const Measure m = measure<Op>(w, values, per_output);
    std::printf(" %9.1f", m.ns);
    std::fflush(stdout);
    std::snprintf(cell, sizeof cell, " %10zu", m.max_bytes);
    memory += cell;
  }
  std::printf("\n");
  memory += "\n";
}

}  // namespace

int main() {
  const std::vector<double> random = make_data(Data::Random);
  const std::vector<double> rising = make_data(Data::Rising);
  const std::vector<double> falling = make_data(Data::Falling);
  const struct {
    const char* name;
    const std::vector<double>& values;
  } sets[] = {{"random", random}, {"rising", rising}, {"falling", falling}};

  std::printf("ns per sample (RoSI: per emitted output step)\n");
  std::printf("%-8s %s  %-8s", "form", "op", "data");
  for (const std::size_t w : WINDOWS) std::printf(" %9s", ("w=" + std::to_string(w)).c_str());
  std::printf("\n");
  std::string memory;
  for (const auto& set : sets) {
    row<Globally<double, false, false>>("delayed", "G", set.name, set.values, false, memory);
    row<Eventually<double, false, false>>("delayed", "F", set.name, set.values, false, memory);
  }
  for (const auto& set : sets) {
    row<Globally<bool, true, false>>("eager", "G", set.name, set.values, false, memory);
    row<Eventually<bool, true, false>>("eager", "F", set.name, set.values, false, memory);
  }
  for (const auto& set : sets) {
    row<Globally<RobustnessInterval, false, true>>("rosi", "G", set.name, set.values, true, memory);
    row<Eventually<RobustnessInterval, false, true>>("rosi", "F", set.name, set.values, true,
                                                     memory);
  }
  std::printf("\nlargest total_size in bytes\n%s", memory.c_str());
}
