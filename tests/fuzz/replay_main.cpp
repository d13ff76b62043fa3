// Runs a fuzz target over every file of the given folders: the seeds it starts from
// and the inputs that once made it fail. Built in the ordinary (sanitizer) test build,
// so a finding stays fixed: a crash or sanitizer report ends this program.
//
//   fuzz_replay TARGET FOLDER...     exit 0 when every file ran, 2 on bad arguments
//                                    or when the folders hold no file at all
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_targets.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc < 3) {
    std::fprintf(stderr, "usage: fuzz_replay TARGET FOLDER...\n");
    return 2;
  }
  mdfs::fuzz::TargetFunction run = nullptr;
  for (const mdfs::fuzz::Target& t : mdfs::fuzz::kTargets)
    if (t.name == std::string_view(argv[1])) run = t.run;
  if (!run) {
    std::fprintf(stderr, "fuzz_replay: no target %s\n", argv[1]);
    return 2;
  }
  std::vector<fs::path> files;
  for (int i = 2; i < argc; ++i) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(argv[i], ec))
      if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "fuzz_replay: no inputs for %s\n", argv[1]);
    return 2;
  }
  for (const fs::path& f : files) {
    std::ifstream in(f, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("%s %s (%zu bytes)\n", argv[1], f.filename().c_str(), bytes.size());
    std::fflush(stdout);
    run(bytes.data(), bytes.size());
  }
  std::printf("%zu inputs ran clean\n", files.size());
  return 0;
}
