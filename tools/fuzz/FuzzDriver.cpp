// A stand-in for libFuzzer's driver where the compiler has none: runs the
// target over the files and folders it is given, then over mutations of them
// for a bounded time. An input that kills the process (a sanitizer report) is
// written to "crash-input" in the working folder first.
//
// Usage: FUZZER [-max_total_time=SECONDS] [-seed=N] FILE_OR_FOLDER...

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

std::vector<uint8_t> gCurrent;

void SaveCurrentInput() {
  std::ofstream out("crash-input", std::ios::binary);
  out.write(reinterpret_cast<const char*>(gCurrent.data()), static_cast<std::streamsize>(gCurrent.size()));
  std::fprintf(stderr, "fuzz: the input that failed is in crash-input (%zu bytes)\n", gCurrent.size());
}

void Run(const std::vector<uint8_t>& input) {
  gCurrent = input;
  LLVMFuzzerTestOneInput(gCurrent.data(), gCurrent.size());
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One random edit of the kinds that find bounds faults: bits, bytes,
// boundary words, cut, duplicated and removed ranges.
void Mutate(std::vector<uint8_t>& data, std::mt19937& random) {
  static const uint32_t kWords[] = {0, 1, 2, 4, 8, 0x7f, 0x80, 0xff, 0x100, 0xffff, 0x10000, 0x7fffffff,
                                    0x80000000, 0xfffffffe, 0xffffffff, 0x410000, 0x450000};
  if (data.empty()) data.push_back(0);
  auto at = [&](size_t limit) { return static_cast<size_t>(random() % (limit ? limit : 1)); };
  switch (random() % 6) {
    case 0:
      data[at(data.size())] ^= static_cast<uint8_t>(1u << (random() % 8));
      break;
    case 1:
      data[at(data.size())] = static_cast<uint8_t>(random());
      break;
    case 2: {
      if (data.size() < 4) break;
      uint32_t word = kWords[random() % (sizeof(kWords) / sizeof(kWords[0]))];
      std::memcpy(&data[at(data.size() - 3)], &word, 4);
      break;
    }
    case 3:
      data.resize(at(data.size()) + 1);
      break;
    case 4: {
      size_t from = at(data.size()), length = 1 + at(std::min<size_t>(64, data.size() - from));
      std::vector<uint8_t> copy(data.begin() + from, data.begin() + from + length);
      data.insert(data.begin() + at(data.size()), copy.begin(), copy.end());
      break;
    }
    default: {
      size_t from = at(data.size()), length = 1 + at(std::min<size_t>(16, data.size() - from));
      data.erase(data.begin() + from, data.begin() + from + length);
      break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 5.0;
  unsigned seed = 1;
  std::vector<std::vector<uint8_t>> corpus;
  for (int i = 1; i < argc; ++i) {
    if (!std::strncmp(argv[i], "-max_total_time=", 16)) {
      seconds = std::atof(argv[i] + 16);
    } else if (!std::strncmp(argv[i], "-seed=", 6)) {
      seed = static_cast<unsigned>(std::strtoul(argv[i] + 6, nullptr, 10));
    } else if (argv[i][0] == '-') {
      continue;  // libFuzzer options this driver does not have
    } else if (std::filesystem::is_directory(argv[i])) {
      for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
        if (entry.is_regular_file()) corpus.push_back(ReadFile(entry.path()));
    } else {
      corpus.push_back(ReadFile(argv[i]));
    }
  }
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(SaveCurrentInput);

  for (const auto& input : corpus) Run(input);
  if (corpus.empty()) corpus.emplace_back();

  std::mt19937 random(seed);
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  unsigned long runs = 0;
  while (std::chrono::steady_clock::now() < end) {
    std::vector<uint8_t> input = corpus[random() % corpus.size()];
    int edits = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < edits; ++i) Mutate(input, random);
    Run(input);
    ++runs;
  }
  std::printf("fuzz: %zu corpus inputs, %lu mutations in %.1f s, seed %u\n", corpus.size(), runs, seconds, seed);
  return 0;
}
