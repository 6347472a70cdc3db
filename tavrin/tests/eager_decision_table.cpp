// Prints, by formula shape, the share of eager verdicts that come at the sample that decides
// them and at the sample that gives them in the delayed form, over the random cases of the
// eager timing property; beside them the share that the plain eager rules give at the deciding
// sample, and how many of the right verdicts of the plain rules (the decided value, not before
// it is decided) the eager tree gives later or never.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "eager_timing.hpp"
#include "plain_eager_rules.hpp"

int main(int argc, char** argv) {
  using namespace tavrin;
  using namespace tavrin::reference;
  const int cases = argc > 1 ? std::atoi(argv[1]) : 4000;
  struct Row {
    long verdicts = 0;
    long at_decision = 0;
    long at_delayed = 0;
    long cases = 0;
    long violations = 0;
    long plain_verdicts = 0;
    long plain_at_decision = 0;
    long plain_right = 0;
    long later_than_plain = 0;
  };
  std::map<std::string, Row> rows;
  Row all;
  for (int i = 0; i < cases; ++i) {
    const Case c = timing_case(9'000'000 + static_cast<std::uint64_t>(i));
    const Decisions decisions(c.formula, c.trace);
    const EagerTiming timing = eager_timing(c, decisions);
    std::map<Duration, std::size_t> ours;
    for (const TimedVerdict& v : timing.verdicts) ours.try_emplace(v.time, v.emitted);
    const auto plain = plain_eager_verdicts(c);
    for (Row* row : {&rows[shape_of(c.formula)], &all}) {
      std::set<Duration> seen;
      for (std::size_t k = 0; k < plain.size(); ++k) {
        for (const PlainVerdict& v : plain[k]) {
          if (!seen.insert(v.time).second) continue;
          ++row->plain_verdicts;
          const std::optional<Decision> d = decisions.decision(v.time);
          row->plain_at_decision += d && k <= d->due;
          if (!d || d->verdict != v.verdict || d->step > k) continue;
          ++row->plain_right;
          const auto found = ours.find(v.time);
          row->later_than_plain += found == ours.end() || found->second > k;
        }
      }
      ++row->cases;
      row->violations += timing.violation.has_value();
      for (const TimedVerdict& v : timing.verdicts) {
        ++row->verdicts;
        row->at_decision += v.decision && v.emitted <= v.decision->due;
        row->at_delayed += v.delayed && *v.delayed == v.emitted;
      }
    }
  }
  std::printf(
      "| shape | cases | verdicts | at the deciding sample | as late as delayed | "
      "cases breaking a property | plain rules at the deciding sample | "
      "later than the plain rules |\n|---|---|---|---|---|---|---|---|\n");
  const auto share = [](long part, long whole) {
    return 100.0 * static_cast<double>(part) / static_cast<double>(whole ? whole : 1);
  };
  const auto print = [&](const std::string& shape, const Row& row) {
    std::printf("| %s | %ld | %ld | %.1f %% | %.1f %% | %ld | %.1f %% | %ld of %ld (%.1f %%) |\n",
                shape.c_str(), row.cases, row.verdicts, share(row.at_decision, row.verdicts),
                share(row.at_delayed, row.verdicts), row.violations,
                share(row.plain_at_decision, row.plain_verdicts), row.later_than_plain,
                row.plain_right, share(row.later_than_plain, row.plain_right));
  };
  for (const auto& [shape, row] : rows) print(shape, row);
  print("all", all);
}
