// The fuzz targets: each takes one input and runs a reader of on-disk bytes over it.
// A target returns normally for every input; a crash, a sanitizer report, a leak or
// a hang is a finding. The same functions run under libFuzzer (fuzz_entry.cpp) and
// over the saved seeds and regressions in the ordinary test build (replay_main.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mdfs::fuzz {

using TargetFunction = void (*)(const std::uint8_t* data, std::size_t size);

// One data page's records taken apart with a schema that the input describes.
void FuzzPageWalker(const std::uint8_t* data, std::size_t size);
// A data file loaded as a catalogue, every user table browsed and exported.
void FuzzDataFile(const std::uint8_t* data, std::size_t size);
// A partition image: boot sector, free-cluster map and the page scanner.
void FuzzVolumeScan(const std::uint8_t* data, std::size_t size);
// A fragment set opened, assembled, combined and browsed.
void FuzzFragmentSet(const std::uint8_t* data, std::size_t size);
// Disk containers (files laid out as container_target.cpp says) opened as a sector
// source through their library, read across the media and probed for partitions.
void FuzzContainerEwf(const std::uint8_t* data, std::size_t size);
void FuzzContainerVhd(const std::uint8_t* data, std::size_t size);
void FuzzContainerVmdk(const std::uint8_t* data, std::size_t size);
void FuzzContainerQcow(const std::uint8_t* data, std::size_t size);

struct Target {
  std::string_view name;  // also the folder name of its seeds and regressions
  TargetFunction run;
};

inline constexpr Target kTargets[] = {
    {"page_walker", FuzzPageWalker},
    {"data_file", FuzzDataFile},
    {"volume_scan", FuzzVolumeScan},
    {"fragment_set", FuzzFragmentSet},
    {"container_ewf", FuzzContainerEwf},
    {"container_vhd", FuzzContainerVhd},
    {"container_vmdk", FuzzContainerVmdk},
    {"container_qcow", FuzzContainerQcow},
};

}  // namespace mdfs::fuzz
