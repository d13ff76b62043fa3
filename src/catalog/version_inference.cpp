/*
 * Counts data pages of catalogue objects in a page summary to infer the catalogue layout, and
 * checks whether the 2005-and-later catalogue pages all carry type flag 4.
 */
#include "catalog/version_inference.h"

#include <cstdint>

#include "catalog/system_objects.h"
#include "core/page.h"

namespace mdfs {

std::optional<VersionTag> InferVersionFromCatalogPages(const PageSummaryTable& summary) {
  std::int64_t objects2005 = 0, sysobjects = 0, rscols = 0, hobtcolumns = 0;
  for (const PageSummary& e : summary.entries) {
    if (e.page_type != page_type::kData) continue;
    using namespace system_object;
    if ((e.object_id == kSysSchObjs || e.object_id == kSysColPars) && e.index_id == 1) ++objects2005;
    else if (e.object_id == kSysObjects && e.index_id == 0) ++sysobjects;
    else if (e.object_id == kSysRsCols && e.index_id == 0) ++rscols;
    else if (e.object_id == kSysHobtColumns && e.index_id == 0) ++hobtcolumns;
  }
  // Pages of the 2005-and-later pair outrank sysobjects pages; between 2005 and 2008 the larger
  // count decides, and a tie such as 0 against 0 gives SQL2005.
  if (objects2005 > 0) return rscols > hobtcolumns ? VersionTag::SQL2008 : VersionTag::SQL2005;
  if (sysobjects > 0) return VersionTag::SQL2000;
  return std::nullopt;
}

bool SystemPagesCarryTypeFlag(const PageSummaryTable& summary) {
  for (const PageSummary& e : summary.entries)
    if (e.page_type == page_type::kData && e.index_id == 1 &&
        (e.object_id == system_object::kSysSchObjs || e.object_id == system_object::kSysColPars) && e.type_flags != 4)
      return false;
  // Also true when the summary holds no such page at all.
  return true;
}

}  // namespace mdfs
