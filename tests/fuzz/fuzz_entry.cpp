// The libFuzzer entry point of one target; MDFS_FUZZ_TARGET names it (page_walker, ...).
#include <cstdlib>
#include <string_view>

#include "fuzz_targets.h"

namespace {

mdfs::fuzz::TargetFunction FindTarget() {
  for (const mdfs::fuzz::Target& t : mdfs::fuzz::kTargets)
    if (t.name == std::string_view(MDFS_FUZZ_TARGET)) return t.run;
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const mdfs::fuzz::TargetFunction run = FindTarget();
  run(data, size);
  return 0;
}
