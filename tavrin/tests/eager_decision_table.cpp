// Prints, by formula shape, the share of eager verdicts that come at the sample that decides
// them and at the sample that gives them in the delayed form, over the random cases of the
// eager timing property.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "eager_timing.hpp"

int main(int argc, char** argv) {
  using namespace tavrin::reference;
  const int cases = argc > 1 ? std::atoi(argv[1]) : 4000;
  struct Row {
    long verdicts = 0;
    long at_decision = 0;
    long at_delayed = 0;
    long cases = 0;
    long violations = 0;
  };
  std::map<std::string, Row> rows;
  Row all;
  for (int i = 0; i < cases; ++i) {
    const Case c = timing_case(9'000'000 + static_cast<std::uint64_t>(i));
    const EagerTiming timing = eager_timing(c);
    for (Row* row : {&rows[shape_of(c.formula)], &all}) {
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
      "cases breaking a property |\n|---|---|---|---|---|---|\n");
  const auto print = [](const std::string& shape, const Row& row) {
    std::printf("| %s | %ld | %ld | %.1f %% | %.1f %% | %ld |\n", shape.c_str(), row.cases,
                row.verdicts,
                100.0 * static_cast<double>(row.at_decision) /
                    static_cast<double>(row.verdicts ? row.verdicts : 1),
                100.0 * static_cast<double>(row.at_delayed) /
                    static_cast<double>(row.verdicts ? row.verdicts : 1),
                row.violations);
  };
  for (const auto& [shape, row] : rows) print(shape, row);
  print("all", all);
}
