// Which catalogue layout a data file uses, told from its catalogue pages alone.
//
// Used when the boot page cannot say it (unreadable, zeroed, or naming a version
// number outside the known ranges). The system base tables leave data pages whose
// headers name them:
//
//   objects 34 and 41, index 1 (sysschobjs, syscolpars)   2005 and later
//   object 1, index 0 (sysobjects), none of the above     7.0 / 2000
//   more pages of object 3 (sysrscols) than of object 13,
//   index 0 (syshobtcolumns)                               2008 and later, else 2005
//
// Up to 2008 R2 every data page of sysschobjs and syscolpars carries page type flag
// 4; from 2012 on most carry 0 (only those copied from the model database keep it).
#pragma once

#include <optional>

#include "catalog/catalog_tables.h"
#include "catalog/page_summary.h"

namespace mdfs {

// nullopt when the summary holds no catalogue page of any layout.
std::optional<VersionTag> InferVersionFromCatalogPages(const PageSummaryTable& summary);

// True when every data page of sysschobjs and syscolpars in the summary carries type
// flag 4 (a release up to 2008 R2), for when no boot page names the version.
bool SystemPagesCarryTypeFlag(const PageSummaryTable& summary);

}  // namespace mdfs
