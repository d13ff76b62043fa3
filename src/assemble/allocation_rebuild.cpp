#include "assemble/allocation_rebuild.h"

#include <algorithm>
#include <array>

#include "assemble/iam_page.h"
#include "core/page.h"

namespace mdfs {

namespace {

constexpr std::uint8_t kAllocated = 0x40;
constexpr std::uint8_t kMixedExtent = 0x20;
constexpr std::uint8_t kIamBit = 0x10;
constexpr std::uint8_t kGhosts = 0x08;
constexpr std::uint8_t kFull = 0x04;  // fullness 96-100%
constexpr int kAllocationObjectId = 99;  // the object id every allocation page carries

// Fullness of a text page, bits 0-2 of its PFS byte: 1 up to half used, 2 up to
// 80%, 3 up to 95%, 4 above.
std::uint8_t TextFullness(std::uint16_t free_count) {
  constexpr int kUsable = static_cast<int>(kPageSize - kPageHeaderSize);
  const int used = kUsable - std::min<int>(free_count, kUsable);
  if (used == 0) return 0;
  if (used * 100 <= kUsable * 50) return 1;
  if (used * 100 <= kUsable * 80) return 2;
  if (used * 100 <= kUsable * 95) return 3;
  return 4;
}

// An allocation page's header and records: a fixed record (size bytes of body,
// no record header when size is 0) in slot 0 and, for GAM and SGAM, the bitmap
// record in slot 1; the records' bytes follow their 4-byte record headers.
std::vector<std::uint8_t> AllocationPageFrame(std::int64_t k, std::uint16_t file_id, int type,
                                              std::initializer_list<std::uint16_t> record_sizes) {
  std::vector<std::uint8_t> page(kPageSize, 0);
  MutableByteSpan p(page);
  p[header::kVersion] = 1;
  p[header::kType] = static_cast<std::uint8_t>(type);
  put32(p, header::kObjectId, kAllocationObjectId);
  put32(p, header::kPageNumber, static_cast<std::uint32_t>(k));
  put16(p, header::kFileId, file_id);
  std::size_t at = kPageHeaderSize;
  std::uint16_t slot = 0;
  for (const std::uint16_t size : record_sizes) {
    put16(p, kPageSize - 2 - 2 * slot, static_cast<std::uint16_t>(at));
    put16(p, at + 2, size);  // status bytes 0, then the record's length
    at += size;
    ++slot;
  }
  put16(p, header::kSlotCount, slot);
  put16(p, header::kFreeData, static_cast<std::uint16_t>(at));
  put16(p, header::kFreeCount, static_cast<std::uint16_t>(kPageSize - at - 2 * slot));
  return page;
}

// Gives a finished page the protection the file's pages carry.
void Protect(MutableByteSpan page, int protection) {
  if (protection == 2) {
    page[header::kFlagsHigh] = 2;
    put32(page, header::kTornOrChecksum, PageChecksum(page));
  } else if (protection == 1) {
    // Torn bits: each sector's last two bits are saved in the header and replaced
    // by the pattern (1), as a page written whole carries them.
    page[header::kFlagsHigh] = 1;
    std::uint32_t saved = 1;
    for (std::size_t s = 1; s < kSectorsPerPage; ++s) {
      std::uint8_t& b = page[kSectorSize * s + kSectorSize - 1];
      saved |= static_cast<std::uint32_t>(b & 3) << (2 * s);
      b = static_cast<std::uint8_t>((b & 0xFC) | 1);
    }
    put32(page, header::kTornOrChecksum, saved);
  }
}

constexpr std::uint16_t kPfsRecord = 4 + kPfsInterval;  // record header, one byte a page
constexpr std::uint16_t kGamHeaderRecord = 94;
constexpr std::uint16_t kGamBitmapRecord = 4 + kGamInterval / 8 / 8;  // one bit an extent

std::vector<std::uint8_t> RebuildPfs(std::int64_t k, std::uint16_t file_id, const ImpliedAllocation& implied) {
  std::vector<std::uint8_t> page = AllocationPageFrame(k, file_id, page_type::kPfs, {kPfsRecord});
  const std::int64_t first = k == kFirstPfsPage ? 0 : k;
  const std::int64_t end = std::min<std::int64_t>(first + kPfsInterval, static_cast<std::int64_t>(implied.pfs.size()));
  // Allocation pages (this one among them) are in the file, found or rebuilt, and
  // so is page 0, which a headless file carries rebuilt.
  for (std::int64_t q = first; q < end; ++q)
    page[kPageHeaderSize + 4 + static_cast<std::size_t>(q - first)] =
        q == 0 || AllocationPageAt(q) != AllocationPage::None ? kAllocated | kFull : implied.pfs[static_cast<std::size_t>(q)];
  return page;
}

std::vector<std::uint8_t> RebuildGam(std::int64_t k, std::uint16_t file_id, const ImpliedAllocation& implied, bool sgam) {
  std::vector<std::uint8_t> page =
      AllocationPageFrame(k, file_id, sgam ? page_type::kSgam : page_type::kGam, {kGamHeaderRecord, kGamBitmapRecord});
  if (sgam) return page;  // no mixed extent claimed to have free pages
  const std::size_t bitmap = kPageHeaderSize + kGamHeaderRecord + 4;
  const std::int64_t first = k == 2 ? 0 : k;
  const auto pages = static_cast<std::int64_t>(implied.pfs.size());
  for (std::int64_t x = 0; x < kGamInterval / 8; ++x) {
    const std::int64_t start = first + x * 8;
    bool used = start == 0;  // the first extent holds page 0 and the maps themselves
    const auto extent = static_cast<std::size_t>(start / kPagesPerExtent);
    used = used || (extent < implied.extent_in_iam.size() && implied.extent_in_iam[extent]);
    for (std::int64_t q = start; q < start + 8 && q < pages && !used; ++q)
      used = (implied.pfs[static_cast<std::size_t>(q)] & kAllocated) != 0 || AllocationPageAt(q) != AllocationPage::None;
    if (!used) page[bitmap + static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(1u << (x % 8));
  }
  return page;
}

}  // namespace

AllocationPage AllocationPageAt(std::int64_t k) {
  if (k == kFirstPfsPage || (k > 0 && k % kPfsInterval == 0)) return AllocationPage::Pfs;
  if (k == 2 || (k > 0 && k % kGamInterval == 0)) return AllocationPage::Gam;
  if (k == 3 || (k > 1 && k % kGamInterval == 1)) return AllocationPage::Sgam;
  return AllocationPage::None;
}

std::vector<std::int64_t> AllocationPagesIn(std::int64_t first, std::int64_t end) {
  std::vector<std::int64_t> found;
  auto every = [&](std::int64_t step, std::int64_t offset) {
    // The multiples of step (plus offset) from the first interval on, inside the range.
    std::int64_t q = std::max<std::int64_t>(first - offset, step);
    q = (q + step - 1) / step * step + offset;
    for (; q < end; q += step) found.push_back(q);
  };
  for (const std::int64_t q : {kFirstPfsPage, std::int64_t{2}, std::int64_t{3}})
    if (first <= q && q < end) found.push_back(q);
  every(kPfsInterval, 0);
  every(kGamInterval, 0);
  every(kGamInterval, 1);
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

std::uint8_t ImpliedPfsByte(ByteSpan page) {
  const PageHeader h = ReadPageHeader(page);
  if (h.version != 1) return 0;
  switch (h.type) {
    case page_type::kData:
    case page_type::kIndex:
      return static_cast<std::uint8_t>(kAllocated | (h.ghost_count > 0 ? kGhosts : 0));
    case page_type::kText:
      return static_cast<std::uint8_t>(kAllocated | TextFullness(h.free_count));
    case page_type::kTextTree:
      return kAllocated | kFull;
    case page_type::kIam:
      return kAllocated | kMixedExtent | kIamBit;
    case page_type::kBoot:
      return kAllocated | kMixedExtent | kFull;
    case page_type::kGam:
    case page_type::kSgam:
    case page_type::kPfs:
    case page_type::kFileHeader:
    case page_type::kDiffMap:
    case page_type::kMinLogMap:
      return kAllocated | kFull;
    default:
      return 0;
  }
}

ImpliedAllocation GatherImpliedAllocation(std::int64_t pages, const ReadFilePage& read) {
  ImpliedAllocation implied;
  implied.pfs.assign(static_cast<std::size_t>(std::max<std::int64_t>(pages, 0)), 0);
  std::array<std::int64_t, 3> protections{};
  std::vector<std::int64_t> single_pages, iam_extents;
  std::vector<std::uint8_t> page(kPageSize);
  for (std::int64_t q = 0; q < pages; ++q) {
    if (!read(q, page)) continue;
    const std::uint8_t b = ImpliedPfsByte(page);
    implied.pfs[static_cast<std::size_t>(q)] = b;
    if (b == 0) continue;
    const int protection = page[header::kFlagsHigh] & 0x0F;
    if (protection >= 0 && protection <= 2) ++protections[static_cast<std::size_t>(protection)];
    if (page[header::kType] == page_type::kIam) {
      RestoreTornBits(page);
      const IamAllocation allocation = ReadIamAllocation(page);
      single_pages.insert(single_pages.end(), allocation.single_pages.begin(), allocation.single_pages.end());
      iam_extents.insert(iam_extents.end(), allocation.extent_starts.begin(), allocation.extent_starts.end());
    }
  }
  // The extents the IAM pages name, found or not: a single page's extent is a mixed
  // extent in use, a bitmap's extent a table's own.
  implied.extent_in_iam.assign(implied.pfs.size() / kPagesPerExtent + (implied.pfs.size() % kPagesPerExtent != 0), false);
  for (const auto& named : {single_pages, iam_extents})
    for (const std::int64_t q : named)
      if (q >= 0 && q < pages) implied.extent_in_iam[static_cast<std::size_t>(q / kPagesPerExtent)] = true;
  // A page an IAM names as a single page lies in a mixed extent.
  for (const std::int64_t s : single_pages)
    if (s >= 0 && s < pages && (implied.pfs[static_cast<std::size_t>(s)] & kAllocated))
      implied.pfs[static_cast<std::size_t>(s)] |= kMixedExtent;
  implied.protection = static_cast<int>(std::max_element(protections.begin(), protections.end()) - protections.begin());
  return implied;
}

std::optional<std::vector<std::uint8_t>> RebuildAllocationPage(std::int64_t k, std::uint16_t file_id,
                                                               const ImpliedAllocation& implied) {
  std::vector<std::uint8_t> page;
  switch (AllocationPageAt(k)) {
    case AllocationPage::None:
      return std::nullopt;
    case AllocationPage::Pfs:
      page = RebuildPfs(k, file_id, implied);
      break;
    case AllocationPage::Gam:
      page = RebuildGam(k, file_id, implied, false);
      break;
    case AllocationPage::Sgam:
      page = RebuildGam(k, file_id, implied, true);
      break;
  }
  Protect(page, implied.protection);
  return page;
}

}  // namespace mdfs
