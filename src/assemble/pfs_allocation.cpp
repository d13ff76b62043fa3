/*
 * Answers allocation from the PFS page covering p, caching the last PFS page read. Example: p =
 * 9000 uses PFS page 8088, byte 912 of its record; p = 5 uses page 1, byte 5.
 */
#include "assemble/pfs_allocation.h"

#include "core/page.h"

namespace mdfs {

std::optional<bool> PfsAllocation::Allocated(std::int64_t p) {
  if (p < 0) return std::nullopt;
  const std::int64_t interval = p / kPfsInterval;
  const std::int64_t wanted = interval == 0 ? 1 : interval * kPfsInterval;
  if (p == wanted) return std::nullopt;
  if (wanted != pfs_page_) {
    pfs_page_ = wanted;
    pfs_.assign(kPageSize, 0);
    // A failed read or non-PFS page is cached too, so later queries in that interval return
    // nullopt without reading again.
    pfs_ok_ = read_(wanted, pfs_);
    if (pfs_ok_) {
      RestoreTornBits(pfs_);
      const PageHeader h = ReadPageHeader(pfs_);
      pfs_ok_ = h.type == page_type::kPfs && h.slot_count >= 1;
    }
  }
  if (!pfs_ok_) return std::nullopt;
  // Slot 0 holds the PFS record: a 4-byte record header, then one byte per page.
  const std::size_t at = SlotOffset(pfs_, 0) + 4 + static_cast<std::size_t>(p - interval * kPfsInterval);
  if (at >= kPageSize) return std::nullopt;
  return (pfs_[at] & 0x40) != 0;
}

}  // namespace mdfs
