// The model of the plain eager rules on cases whose verdicts are worked out by hand from
// those rules.

#include "plain_eager_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "reference_semantics.hpp"

namespace tavrin::reference {
namespace {

Formula less(std::string signal, double threshold) {
  return {Formula::Kind::Less, std::move(signal), threshold, {}, {}};
}

Formula both(Formula left, Formula right) {
  return {Formula::Kind::And, {}, 0.0, {}, {std::move(left), std::move(right)}};
}

// Samples in the order given, which need not be the order of their times across signals.
Trace fed(std::vector<std::tuple<const char*, double, double>> lines) {
  Trace trace;
  for (const auto& [signal, value, time] : lines) {
    trace.push_back({signal, value, duration_from_secs(time)});
  }
  return trace;
}

// Each sample's verdicts as "time: value" lines, an empty string where it gives none.
std::vector<std::string> verdict_lines(const Case& c) {
  std::vector<std::string> lines;
  for (const std::vector<PlainVerdict>& verdicts : plain_eager_verdicts(c)) {
    std::string text;
    for (const PlainVerdict& v : verdicts) {
      text +=
          (text.empty() ? "" : "\n") + seconds_text(v.time) + ": " + (v.verdict ? "true" : "false");
    }
    lines.push_back(text);
  }
  return lines;
}

struct Worked {
  const char* name;
  Case c;
  std::vector<std::string> expected;
};

TEST(PlainEagerRules, GiveTheVerdictsWorkedOutByHand) {
  Trace rising;
  for (int t = 0; t < 8; ++t) {
    rising.push_back({"x", t == 5 ? 30.0 : 10.0, duration_from_secs(t)});
    rising.push_back({"y", 15.0, duration_from_secs(t)});
  }
  std::vector<std::string> all_at_five(rising.size());
  all_at_five[10] = "0: false\n1: false\n2: false\n3: false\n4: false\n5: false";
  const std::vector<Worked> cases{
      // The globally decides 0 to 5 at once, its watermark passes them, and the connective
      // walks on past the other operand's watermark at 5 on the decisive false.
      {"a connective passes on what its temporal operand decides",
       {both(temporal(Formula::Kind::Globally, 0, 5, {less("x", 20)}), greater("y", 10)), rising},
       all_at_five},
      // The left operand is false from 1 on, before the window [2, 2] of time 0 starts.
      {"an until stops at a bottom before its window",
       {temporal(Formula::Kind::Until, 2, 2,
                 {both(greater("x", 0), greater("y", 0)), greater("z", 0)}),
        fed({{"x", 1, 0}, {"y", 1, 0}, {"z", -1, 0}, {"x", -1, 1}, {"z", -1, 2}, {"y", 1, 1.5}})},
       {"", "", "", "", "0: false", ""}},
      // x decides 0 and 5 alone; the eventually then gives 1 and 2, where x is known.
      {"a connective takes the times its slower operand adds",
       {both(greater("x", 0), temporal(Formula::Kind::Eventually, 0, 1, {greater("y", 0)})),
        fed({{"x", -1, 0}, {"y", -1, 0}, {"x", -1, 5}, {"y", 1, 2}, {"y", 1, 3}})},
       {"0: false", "", "5: false", "1: false\n2: false", "3: false"}},
  };
  for (const Worked& w : cases) EXPECT_EQ(verdict_lines(w.c), w.expected) << w.name;
}

}  // namespace
}  // namespace tavrin::reference
