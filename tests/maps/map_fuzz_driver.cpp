// A short, repeatable fuzz run of the map readers with the normal compiler: seed files are
// mutated by a fixed-seed generator (byte flips, insertions of format tokens, cut and copied
// ranges, truncation) and each result goes through the fuzz target. The same seed gives the
// same inputs on every run, so a failure here can be replayed.
//
//   map_fuzz_run [--runs N] [--seed S] SEED_FILE...
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

struct Rng {
  std::uint64_t s;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
};

const char* const TOKENS[] = {"1000000000x0", "x", ",", "|", "[", "]", "{", "}", "\"", "-1", "16", "255", "2.5",
                              "1e308", "null", "true", "\"v\":1,", "\"size\":", "\"terrain\":\"", "\"height\":\"",
                              "\"ramps\":\"", "\"baseTerrain\":\"", "\"bridges\":[", "\"goldMines\":[[", "\"spawns\":[[",
                              "\"resOverrides\":{\"gold\":[[", "\"units\":[{\"t\":\"x\",\"x\":1,\"y\":1,\"p\":2}],",
                              "512", "513", "0x1", "999999999999", "\\u0000", "14", "13,2,14"};

void mutate(std::string& s, Rng& rng) {
  const int steps = 1 + static_cast<int>(rng.below(8));
  for (int i = 0; i < steps; ++i) {
    const std::size_t at = rng.below(s.size() + 1);
    switch (rng.below(6)) {
      case 0:
        if (!s.empty()) s[rng.below(s.size())] = static_cast<char>(rng.next());
        break;
      case 1: s.insert(at, TOKENS[rng.below(sizeof TOKENS / sizeof *TOKENS)]); break;
      case 2: s.erase(at, rng.below(64)); break;
      case 3: {
        const std::size_t from = rng.below(s.size() + 1);
        s.insert(at, s.substr(from, rng.below(256)));
        break;
      }
      case 4: s.resize(at); break;
      default:
        if (!s.empty()) s[rng.below(s.size())] = "0123456789x,|[]{}\":-."[rng.below(21)];
        break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 2000;
  std::uint64_t seed = 1;
  std::vector<std::string> seeds;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) runs = std::atol(argv[++i]);
    else if (a == "--seed" && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
    else {
      std::ifstream in(a, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "map_fuzz_run: cannot read %s\n", a.c_str());
        return 2;
      }
      std::stringstream ss;
      ss << in.rdbuf();
      seeds.push_back(ss.str());
    }
  }
  if (seeds.empty()) {
    std::fprintf(stderr, "usage: map_fuzz_run [--runs N] [--seed S] SEED_FILE...\n");
    return 2;
  }
  Rng rng{seed * 0x9E3779B97F4A7C15ull + 1};
  for (const auto& s : seeds) LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  for (long r = 0; r < runs; ++r) {
    std::string input = seeds[rng.below(seeds.size())];
    mutate(input, rng);
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  }
  std::printf("map reader fuzz: %ld mutated inputs from %zu seeds, no crash\n", runs, seeds.size());
  return 0;
}
