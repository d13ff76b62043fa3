#include "support/differencing_vhd.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/corpus.h"

namespace mdfs::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kSector = 512;
constexpr std::uint32_t kBlockBytes = 2u << 20;  // the format's usual block size
constexpr std::uint32_t kBlockSectors = kBlockBytes / kSector;
constexpr std::size_t kBitmapBytes = kBlockSectors / 8;  // one sector

void PutBe(Bytes& b, std::size_t at, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
}

// One's complement of the byte sum, the checksum field counted as zero.
void PutChecksum(Bytes& b, std::size_t begin, std::size_t size, std::size_t field) {
  PutBe(b, field, 0, 4);
  std::uint32_t sum = 0;
  for (std::size_t i = begin; i < begin + size; ++i) sum += b[i];
  PutBe(b, field, ~sum, 4);
}

void PutUtf16(Bytes& b, std::size_t at, const std::string& ascii, bool big_endian) {
  for (std::size_t i = 0; i < ascii.size(); ++i) {
    b[at + 2 * i + (big_endian ? 1 : 0)] = static_cast<std::uint8_t>(ascii[i]);
    b[at + 2 * i + (big_endian ? 0 : 1)] = 0;
  }
}

}  // namespace

bool WriteDifferencingVhd(const std::string& child_path, const std::string& parent_path, const Bytes& disk,
                          const Bytes& under) {
  if (disk.size() != under.size() || disk.empty() || disk.size() % kSector != 0) return false;
  const Bytes parent = ReadWholeFile(parent_path);
  if (parent.size() < kSector || std::memcmp(parent.data() + parent.size() - kSector, "conectix", 8) != 0) return false;
  const std::uint8_t* parent_footer = parent.data() + parent.size() - kSector;
  const std::string parent_name = std::filesystem::path(parent_path).filename().string();
  const std::string locator = ".\\" + parent_name;

  const std::uint64_t size = disk.size();
  const std::uint32_t blocks = static_cast<std::uint32_t>((size + kBlockBytes - 1) / kBlockBytes);
  const std::size_t header_at = kSector, locator_at = 3 * kSector, bat_at = 4 * kSector;
  const std::size_t bat_bytes = (blocks * 4 + kSector - 1) / kSector * kSector;
  Bytes file(bat_at + bat_bytes, 0);

  // Footer (written first as the copy the format keeps at the start, and last).
  Bytes footer(kSector, 0);
  std::memcpy(footer.data(), "conectix", 8);
  PutBe(footer, 8, 2, 4);                   // features: reserved bit
  PutBe(footer, 12, 0x00010000, 4);         // format version
  PutBe(footer, 16, header_at, 8);          // the dynamic header
  PutBe(footer, 24, 0x2a000000, 4);         // time stamp
  std::memcpy(footer.data() + 28, "mdft", 4);
  PutBe(footer, 32, 0x00010000, 4);
  PutBe(footer, 36, 0x5769326b, 4);         // "Wi2k"
  PutBe(footer, 40, size, 8);               // original size
  PutBe(footer, 48, size, 8);               // current size
  PutBe(footer, 56, 0xffff10ff, 4);         // geometry (the largest; readers use the size)
  PutBe(footer, 60, 4, 4);                  // differencing
  for (int i = 0; i < 16; ++i) footer[68 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0xa0 + i);
  PutChecksum(footer, 0, kSector, 64);
  std::memcpy(file.data(), footer.data(), kSector);

  // Dynamic header: where the table lies, and the parent it names.
  Bytes h(1024, 0);
  std::memcpy(h.data(), "cxsparse", 8);
  PutBe(h, 8, ~0ULL, 8);
  PutBe(h, 16, bat_at, 8);
  PutBe(h, 24, 0x00010000, 4);
  PutBe(h, 28, blocks, 4);
  PutBe(h, 32, kBlockBytes, 4);
  std::memcpy(h.data() + 40, parent_footer + 68, 16);  // the parent's unique id
  std::memcpy(h.data() + 56, parent_footer + 24, 4);   // and its time stamp
  PutUtf16(h, 64, parent_name, true);
  PutBe(h, 576, 0x57327275, 4);             // "W2ru": a relative Windows path
  PutBe(h, 580, kSector, 4);                // data space
  PutBe(h, 584, locator.size() * 2, 4);     // data length
  PutBe(h, 592, locator_at, 8);
  PutChecksum(h, 0, h.size(), 36);
  std::memcpy(file.data() + header_at, h.data(), h.size());
  PutUtf16(file, locator_at, locator, false);

  // Blocks: each one that holds a differing sector, with its bitmap.
  for (std::uint32_t k = 0; k < blocks; ++k) PutBe(file, bat_at + 4 * k, 0xffffffffu, 4);
  for (std::uint32_t k = 0; k < blocks; ++k) {
    const std::size_t first = static_cast<std::size_t>(k) * kBlockBytes;
    const std::size_t end = std::min<std::size_t>(first + kBlockBytes, size);
    Bytes block(kBitmapBytes + kBlockBytes, 0);
    bool any = false;
    // The child takes whole groups of 8 sectors (one bitmap byte, 4 KiB, as Hyper-V
    // writes): libvhdi reads the sectors after a child's run inside one bitmap byte
    // from the child rather than the parent.
    constexpr std::size_t kGroup = 8 * kSector;
    for (std::size_t at = first; at < end; at += kGroup) {
      const std::size_t n = std::min(kGroup, end - at);
      if (std::memcmp(disk.data() + at, under.data() + at, n) == 0) continue;
      block[(at - first) / kGroup] = 0xff;  // these 8 sectors are the child's
      std::memcpy(block.data() + kBitmapBytes + (at - first), disk.data() + at, n);
      any = true;
    }
    if (!any) continue;
    PutBe(file, bat_at + 4 * k, file.size() / kSector, 4);
    file.insert(file.end(), block.begin(), block.end());
  }
  file.insert(file.end(), footer.begin(), footer.end());
  std::ofstream out(child_path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return static_cast<bool>(out);
}

}  // namespace mdfs::test
