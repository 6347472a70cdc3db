/*
 * Runs a fuzz target: it parses key and value options, then either replays one file or runs the
 * corpus files followed by inputs generated from a seed, until a run or time limit. Each input
 * passes through run_one, which stores it in current_input so that report_mismatch and the
 * sanitizer death callback can print and save the input in flight. With --keep-going 1, a mismatch
 * throws Mismatch, which run_one catches and counts; otherwise the input is written to
 * fuzz-failure-input and the process aborts. After a generating run, the exit code is 1 if any
 * mismatch was counted and 0 otherwise.
 */
#include "fuzz_driver.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace tavrin::fuzz {
namespace {

// A global, because report_mismatch and the death callback take no argument that could carry the
// input.
std::string current_input;
// Set only by --keep-going: the value "1" gives true and any other value gives false.
bool keep_going = false;
// Mismatches counted in keep-going mode; after a generating run this count decides the exit code.
std::uint64_t mismatches = 0;

// Ends the input in flight when the run goes on past a mismatch.
struct Mismatch {};

// A backslash is doubled so that escapes stay unambiguous, and printable ASCII 0x20 to 0x7e is
// kept. Any other byte becomes \xNN; newline 0x0a, for example, becomes "\x0a". hex holds those
// four characters plus the terminator.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    }
  }
  return out;
}

void print_input() {
  std::cerr << "input (escaped): " << escaped(current_input) << '\n';
  // Binary mode writes the bytes unchanged. The file goes in the working directory and replaces
  // any earlier one.
  std::ofstream("fuzz-failure-input", std::ios::binary) << current_input;
  std::cerr << "written to fuzz-failure-input; run again with --replay fuzz-failure-input\n";
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// directory_iterator gives no set order, so the paths are sorted to make the corpus order, and
// with it the run sequence, repeatable. Only regular files are read.
std::vector<std::string> read_corpus(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> corpus;
  for (const auto& path : paths) corpus.push_back(file_text(path));
  return corpus;
}

struct Options {
  std::optional<double> seconds;
  std::optional<std::uint64_t> runs;
  // Drawn anew in each process when --seed is absent; run_target prints it so the run can be
  // repeated.
  std::uint64_t seed = std::random_device{}();
  std::optional<std::string> corpus;
  std::optional<std::string> replay;
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  // Arguments are read in pairs, key then value. The loop stops before a key that has no value,
  // which the argc check below rejects: argc counts the program name, so an even argc means an odd
  // number of arguments. For example, "prog --runs" has argc 2 and gives nullopt. strtod and
  // strtoull give 0 for text they cannot read.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view key = argv[i];
    const char* value = argv[i + 1];
    if (key == "--seconds") {
      options.seconds = std::strtod(value, nullptr);
    } else if (key == "--runs") {
      options.runs = std::strtoull(value, nullptr, 10);
    } else if (key == "--seed") {
      options.seed = std::strtoull(value, nullptr, 10);
    } else if (key == "--corpus") {
      options.corpus = value;
    } else if (key == "--keep-going") {
      keep_going = std::string_view(value) == "1";
    } else if (key == "--replay") {
      options.replay = value;
    } else {
      return std::nullopt;
    }
  }
  if (argc % 2 == 0) return std::nullopt;
  // Without replay, a count or a time limit is needed, or the loop in run_target would never end.
  if (!options.replay && !options.seconds && !options.runs) return std::nullopt;
  return options;
}

// The inner handler turns any std::exception escaping the target into a mismatch. Mismatch is not
// a std::exception, so whether report_mismatch throws it from the target or from that handler,
// only the outer catch takes it and counts it.
void run_one(const Target& target, std::string input) {
  current_input = std::move(input);
  try {
    try {
      target.run(current_input);
    } catch (const std::exception& error) {
      report_mismatch(std::string("an exception that no call documents: ") + error.what());
    }
  } catch (const Mismatch&) {
    ++mismatches;
  }
}

}  // namespace

// Either throws Mismatch in keep-going mode, with the input printed only to stderr, or prints,
// saves and aborts; it never returns.
void report_mismatch(std::string_view what) {
  std::cerr << "MISMATCH: " << what << '\n';
  if (keep_going) {
    std::cerr << "input (escaped): " << escaped(current_input) << "\n\n";
    throw Mismatch{};
  }
  print_input();
  std::abort();
}

int run_target(int argc, char** argv, const Target& target) {
  const std::optional<Options> options = parse_options(argc, argv);
  if (!options) {
    std::cerr << "usage: " << argv[0]
              << " (--seconds S | --runs N)... [--seed S] [--corpus DIR] | --replay FILE\n";
    return 2;
  }
#if defined(__SANITIZE_ADDRESS__)
  // Under AddressSanitizer, an error the sanitizer detects also prints and saves the input in
  // flight.
  __sanitizer_set_death_callback(print_input);
#endif
  // The file's bytes run once, and the function returns 0 whatever was counted.
  if (options->replay) {
    run_one(target, file_text(*options->replay));
    std::cout << target.name << ": replayed " << *options->replay << ", " << target.summary()
              << '\n';
    return 0;
  }
  const std::vector<std::string> corpus =
      options->corpus ? read_corpus(*options->corpus) : std::vector<std::string>{};
  std::cout << target.name << ": seed " << options->seed << '\n' << std::flush;
  std::mt19937_64 random(options->seed);
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::uint64_t runs = 0;
  // Every corpus input runs first and counts toward runs, so the corpus alone can go past --runs.
  for (const std::string& input : corpus) {
    run_one(target, input);
    ++runs;
  }
  // A limit that was not given does not bound the loop, and the first limit reached stops it. With
  // --runs 100 --seconds 5, for example, it stops after 100 inputs or 5 s. Time is checked only
  // before each input.
  while ((!options->runs || runs < *options->runs) &&
         (!options->seconds || elapsed() < *options->seconds)) {
    run_one(target, target.make_input(random, corpus));
    ++runs;
  }
  std::cout << target.name << ": " << runs << " inputs in " << elapsed() << " s, "
            << target.summary() << ", " << mismatches << " mismatches\n";
  return mismatches == 0 ? 0 : 1;
}

}  // namespace tavrin::fuzz
