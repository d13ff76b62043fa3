// Input layout:
//   0     1   options: bit 0 format mode (every sector probed), bit 1 all clusters
//             (the free-cluster map is not consulted), bit 2 an image of a whole disk,
//             bit 3 the wanted file id is 3 instead of 1
//   1...      the image, 512-byte sectors from sector 0
//
// The image is probed for its file system (boot sector), scanned (NTFS $Bitmap copy
// or FAT window, header cache, page recognition, runs written as a fragment set),
// and the set the scan wrote is opened again as step 2 would.
#include <vector>

#include "assemble/fragment_set.h"
#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "scan/boot_sector.h"
#include "scan/page_scanner.h"

namespace mdfs::fuzz {

void FuzzVolumeScan(const std::uint8_t* data, std::size_t size) {
  ClearScratch();
  InputReader in(data, size);
  const std::uint8_t flags = in.U8();
  const std::vector<std::uint8_t> image = in.Rest();
  const std::string image_path = ScratchDir() + "volume.img";
  if (!WriteScratchFile("volume.img", image.data(), image.size())) return;

  ScriptedAnswers op;
  ScannerState state;
  if (!state.SourceHandle->Open(image_path)) return;
  ScanOptions o;
  o.page_file_path = ScratchDir() + "allmdf";
  o.file_id_text = (flags & 8) ? "3" : "1";
  o.ndf = (flags & 8) != 0;
  const bool whole_disk = (flags & 4) != 0;
  o.source = whole_disk ? ScanSource::WholeDiskImage : ScanSource::PartitionImage;
  o.format_mode = (flags & 1) != 0 || whole_disk;
  o.free_clusters_only = (flags & 2) == 0 && !whole_disk;
  if (!whole_disk) {
    const Result<FileSystemKind> kind = ProbePartitionImageKind(*state.SourceHandle, op);
    if (!kind) return;
    o.file_system = *kind;
  }
  const ScanOutcome scan = RunScan(o, state, op);
  if (!scan.open_set) return;

  FragmentSet set;
  set.auto_open_after_scan = true;
  std::string page_file = scan.page_file_path;
  OpenFragmentSet(set, page_file, o.file_id_text, op);
  for (const std::string& head : set.head_file_names) (void)DescribeHeadFile(head);
}

}  // namespace mdfs::fuzz
