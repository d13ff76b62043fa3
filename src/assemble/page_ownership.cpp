/*
 * Keeps one ownership entry per page number in a vector: reads past the written range get a shared
 * all-zero entry, writes grow it up to kLimit.
 */
#include "assemble/page_ownership.h"

namespace mdfs {

const OwnershipEntry& PageOwnershipMap::Get(std::int64_t page) const {
  static const OwnershipEntry kNone{};
  if (page < 0 || page >= static_cast<std::int64_t>(entries_.size())) return kNone;
  return entries_[static_cast<std::size_t>(page)];
}

OwnershipEntry* PageOwnershipMap::Mutable(std::int64_t page) {
  if (page < 0 || page >= kLimit) return nullptr;
  const auto i = static_cast<std::size_t>(page);
  if (entries_.size() <= i) entries_.resize(i + 1);
  return &entries_[i];
}

}  // namespace mdfs
