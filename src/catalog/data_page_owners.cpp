/*
 * Groups the data pages listed in a page summary by the owner their headers name, leaving out
 * system base tables, and looks up the catalogue allocation unit of such an owner; the first
 * function's keys are what the second takes.
 */
#include "catalog/data_page_owners.h"

#include "core/page.h"

namespace mdfs {

namespace {

// Object ids below this are the server's own system objects.
constexpr std::int32_t kFirstUserObjectId = 100;
// Allocation units of user tables (2005 and later) have index parts from here on.
constexpr std::uint16_t kFirstUserIndexPart = 256;

}  // namespace

std::map<DataPageOwner, std::vector<std::int32_t>> UserDataPagesByOwner(const PageSummaryTable& summary,
                                                                        VersionTag version) {
  std::map<DataPageOwner, std::vector<std::int32_t>> owners;
  const bool v2000 = version == VersionTag::SQL2000;
  const std::vector<PageSummary>& entries = summary.entries;
  for (std::size_t p = 0; p < entries.size(); ++p) {
    const PageSummary& e = entries[p];
    if (e.page_type != page_type::kData) continue;
    // Only 2005-or-later pages with an index part of 256 or more are keyed by both parts; every
    // other page is keyed by its object id, with index 0.
    const bool unit_sequence = !v2000 && e.index_id >= kFirstUserIndexPart;
    // Units of the sequence are kept even with a small object part.
    if (!unit_sequence && e.object_id < kFirstUserObjectId) continue;
    owners[{e.object_id, unit_sequence ? e.index_id : std::uint16_t{0}}].push_back(static_cast<std::int32_t>(p));
  }
  return owners;
}

const AllocUnitRow* AllocUnitOfOwner(const Catalog& catalog, DataPageOwner owner) {
  for (const AllocUnitRow& u : catalog.AllocUnitTable.rows()) {
    if (!u.auid) continue;
    const AllocUnitParts parts = SplitAllocUnitId(*u.auid);
    const auto index = static_cast<std::uint16_t>(parts.index_id);
    // An owner with index 0 also matches a unit whose index part is 1, as for an upgraded table:
    // owner {57, 0} matches a unit split as object 57, index 1.
    if (parts.object_id == owner.object && (index == owner.index || (owner.index == 0 && index == 1))) return &u;
  }
  return nullptr;
}

}  // namespace mdfs
