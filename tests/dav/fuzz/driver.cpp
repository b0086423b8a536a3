// A small mutation driver for compilers without libFuzzer: starts from the
// seed files given as arguments and runs random byte edits for a time budget.
//   propfind_fuzz [-seconds=N] [-seed=N] SEED_FILE...
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// This is the fuzz target linked into the same binary. The driver calls it once for each seed and
// once for each mutant.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// An argument starting with -seconds= sets the time budget and one starting with -seed= sets the
// generator seed. Every other argument is read whole, as bytes, as a seed file. std::atoi yields 0
// for text that is not a number, and a budget of 0 runs only the seeds.
int main(int argc, char** argv) {
  int seconds = 30;
  unsigned seed = 1;
  std::vector<std::string> corpus;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "-seconds=", 9) == 0) {
      seconds = std::atoi(argv[i] + 9);
    } else if (std::strncmp(argv[i], "-seed=", 6) == 0) {
      seed = static_cast<unsigned>(std::atoi(argv[i] + 6));
    } else {
      std::ifstream in(argv[i], std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      corpus.push_back(text.str());
    }
  }
  // With no seed files, a minimal multistatus document holding one response is used as the only
  // seed.
  if (corpus.empty()) {
    corpus.push_back(
        "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/dav/a</d:href></d:response></d:multistatus>");
  }
  // The insert edit draws from these fragments: markup, percent escapes, slashes, a URL prefix,
  // CDATA and DOCTYPE openers, and a line break. They let mutants reach the parser's harder paths
  // sooner than random bytes would.
  static const char* kTokens[] = {"<d:response>",
                                  "</d:response>",
                                  "<d:href>",
                                  "</d:href>",
                                  "%",
                                  "%2",
                                  "%25",
                                  "%D0%B6",
                                  "\xCC\x81",
                                  "/",
                                  "//",
                                  "http://h.example/dav/",
                                  "<d:collection/>",
                                  "&amp;",
                                  "<![CDATA[",
                                  "]]>",
                                  "<!DOCTYPE x [",
                                  "\r\n"};
  // A fixed seed gives the same sequence of mutants for each run. Only how many are tried depends
  // on the clock.
  std::mt19937 random(seed);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  uint64_t runs = 0;
  // Each seed runs once unchanged before the timed loop, even when the budget is zero.
  for (const auto& input : corpus) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
  while (std::chrono::steady_clock::now() < deadline) {
    // Mutants are never added back to the corpus, so each input is one to eight edits away from a
    // seed.
    std::string input = corpus[random() % corpus.size()];
    int edits = 1 + static_cast<int>(random() % 8);
    for (int e = 0; e < edits; ++e) {
      // The position ranges over 0 to size inclusive, so an insert can append. An empty input
      // always uses 0.
      size_t at = input.empty() ? 0 : random() % (input.size() + 1);
      switch (random() % 4) {
        case 0:
          if (!input.empty() && at < input.size()) input[at] = static_cast<char>(random());
          break;
        case 1:
          // std::string::erase clamps the count at the end, so removing up to 16 bytes near the
          // tail is fine.
          if (!input.empty() && at < input.size()) input.erase(at, 1 + random() % 16);
          break;
        case 2:
          input.insert(at, kTokens[random() % (sizeof kTokens / sizeof *kTokens)]);
          break;
        default:
          // Truncating at size keeps the whole input. Truncating at 0 empties it.
          input = input.substr(0, at);
          break;
      }
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    ++runs;
  }
  // Reaching this line means no input crashed the target during the budget.
  std::printf("propfind_fuzz: %llu runs in %d s, no fault\n", static_cast<unsigned long long>(runs), seconds);
  return 0;
}
