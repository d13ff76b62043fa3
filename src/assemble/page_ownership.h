// The page ownership map: what the fragment tools know about each page number.
//
//   kind        10 once a PFS page marked the page as an allocated IAM page
//   owner       object id owning the page (0: none known)
//   allocation  0 not allocated per PFS, 1 allocated, 255 unknown
//   chain_claim 1 when the owner was inferred from a data/index page's prev/next
//               link, 0 when set by an IAM page or none
//
// Indexed directly by page number, up to 10,000,001 entries; the array grows as
// pages are written, entries never written read as all zero.
#pragma once

#include <cstdint>
#include <vector>

namespace mdfs {

struct OwnershipEntry {
  std::uint8_t kind = 0;
  std::int32_t owner = 0;
  std::uint8_t allocation = 0;
  std::uint8_t chain_claim = 0;
};

class PageOwnershipMap {
 public:
  static constexpr std::int64_t kLimit = 10000001;

  // The entry of a page; an all-zero entry outside the written range.
  const OwnershipEntry& Get(std::int64_t page) const;
  // The entry to change, grown on demand; nullptr outside 0 .. kLimit - 1.
  OwnershipEntry* Mutable(std::int64_t page);
  void Clear() { entries_.clear(); }
  std::int64_t Size() const { return static_cast<std::int64_t>(entries_.size()); }

 private:
  std::vector<OwnershipEntry> entries_;
};

}  // namespace mdfs
