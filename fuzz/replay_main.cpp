// Runs a fuzz target's LLVMFuzzerTestOneInput on given files, without
// libFuzzer, so that the seed corpus is checked on every test run by the
// ordinary compiler (and under the asan preset's sanitizers) even where
// clang is not installed.
//
//   fuzz_replay_TARGET PATH...
//
// A PATH that is a folder stands for every regular file under it, in name
// order, so a failure is found in the same place on every run. Each input's
// name is printed before it runs: whatever then ends the process (the
// target's own abort, a sanitizer report, a signal, a test timeout), the
// last name printed is the input that did it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Optional, as with libFuzzer: only the targets that need a set-up define it.
extern "C" [[gnu::weak]] int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

// The inputs a path stands for, or false when it cannot be read.
bool collect(const fs::path& path, std::vector<fs::path>& inputs) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) return false;
  if (!fs::is_directory(st)) {
    inputs.push_back(path);
    return true;
  }
  std::vector<fs::path> found;
  for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) found.push_back(it->path());
  }
  if (ec) return false;
  std::sort(found.begin(), found.end());
  inputs.insert(inputs.end(), found.begin(), found.end());
  return true;
}

bool read_bytes(const fs::path& path, std::vector<char>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE_OR_FOLDER...\n", argc > 0 ? argv[0] : "fuzz_replay");
    return 2;
  }
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    if (!collect(argv[i], inputs)) {
      std::fprintf(stderr, "replay: cannot read %s\n", argv[i]);
      return 1;
    }
  }
  // A corpus folder that has lost its files must not pass as checked.
  if (inputs.empty()) {
    std::fprintf(stderr, "replay: no input files\n");
    return 1;
  }

  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<char> bytes;
  for (const fs::path& input : inputs) {
    std::fprintf(stderr, "Running: %s\n", input.c_str());
    if (!read_bytes(input, bytes)) {
      std::fprintf(stderr, "replay: cannot read %s\n", input.c_str());
      return 1;
    }
    // A buffer of exactly the input's size, as libFuzzer hands it over, so
    // that the sanitizers see a read one byte past the end.
    const std::size_t size = bytes.size();
    const auto data = std::make_unique<std::uint8_t[]>(size);
    std::copy(bytes.begin(), bytes.end(), data.get());
    LLVMFuzzerTestOneInput(data.get(), size);
  }
  std::fprintf(stderr, "replay: %zu file(s) passed\n", inputs.size());
  return 0;
}
