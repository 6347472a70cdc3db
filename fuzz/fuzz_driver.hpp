#pragma once

// The loop shared by the fuzz targets: inputs made from a seed (or read back from a file) are
// run one after the other for a given time or number of inputs. A target reports a wrong
// result with `report_mismatch`; the input in flight is printed with it, and also when a
// sanitizer stops the process, so that every failure comes with its reproducer.

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>

namespace tavrin::fuzz {

struct Target {
  const char* name;
  // A new input; `corpus` holds the seed inputs, for mutation.
  std::string (*make_input)(std::mt19937_64& random, std::span<const std::string> corpus);
  // Returns on a result or a documented failure, and calls `report_mismatch` otherwise.
  void (*run)(std::string_view input);
  // Counts of what the inputs so far did, for the summary line.
  std::string (*summary)();
};

[[noreturn]] void report_mismatch(std::string_view what);

// Options: --seconds S, --runs N (whichever ends first; both default to none, one is needed),
// --seed S (the random source of the inputs, printed at the start), --corpus DIR (seed inputs,
// each run first), --keep-going 1 (a mismatch is printed and the run goes on), --replay FILE
// (runs the one input in the file and stops).
int run_target(int argc, char** argv, const Target& target);

}  // namespace tavrin::fuzz
