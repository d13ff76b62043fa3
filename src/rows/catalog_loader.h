// Loading a database's catalogue from the page source and listing its tables.
//
// LoadCatalog summarises every page record, reads the version number on the boot
// page (page 9, byte 100), reads the system base tables of that version through the
// table page readers (their rows go to the catalogue while the loading flag is set),
// builds the column catalogue and lists the user tables under the tree's root.
//
//   boot page version   read as     (SQL Server release, catalog/sql_version.h)
//   515 - 539           SQL2000     7.0, 2000
//   590 - 612           SQL2005     2005 pre-releases, 2005, 2005 with vardecimal
//   655 - 957           SQL2008     2008 and every later release (the catalogue keeps
//                                   the 2008 form)
//   above 957           SQL2008     with a warning line that names the number
//   any other           as the catalogue pages show (version_inference.h), reported
//
// A boot page that cannot be read, or a page 9 that is no boot page, is reported the
// same way. What the load could not give back (an empty catalogue, damaged catalogue
// records, a data file shorter than its recorded size, a guessed version) is in the
// result's shortfall.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "assemble/fragment_set.h"
#include "assemble/page_source.h"
#include "catalog/sql_version.h"
#include "core/operator.h"
#include "core/shortfall.h"
#include "rows/browse_state.h"

namespace mdfs {

inline constexpr const char* kTreeRootCaption = "sysobjects";


// The order of the table tree: letters compared without regard to case, then bytes.
bool TreeNameLess(std::string_view a, std::string_view b);

struct LoadCatalogResult {
  bool ran = false;           // a load was attempted on an open page source
  bool loaded = false;        // every system base table was read; the loading flag is clear
  int version_number = 0;     // read from the boot page (539 when it could not be read)
  std::string version_text;   // the product and the number, "SQL Server 2019 (904)"
  VersionTag version = VersionTag::SQL2000;  // the version radio buttons after the load
  bool version_inferred = false;  // the boot page did not name a known version
  Shortfall shortfall;            // what a load that ran could not give back
};

// SQL2005/2008: the column catalogue from syscolpars joined with the leaf layout of
// each table's base rowset (syshobtcolumns or sysrscols), as the catalogue tables
// of c hold them (the live ones, or those of the dropped objects).
void BuildColumnCatalog(Catalog& c);
// SQL2005/2008: the object list (name, id, type, creation) from sysschobjs.
void ListObjectsOfSchObjs(Catalog& c);

// Preconditions: the page source is set up and catalog.loading is set.
LoadCatalogResult LoadCatalog(BrowseState& state, PageSource& source, Operator& op);

// The table chosen in the tree (by its caption): the last object of that name wins;
// none found keeps the previous selection. The window then shows the caption above
// the grid and enables browsing.
void SelectTable(BrowseState& state, const std::string& caption);

// Browsing a fragment set (step 2 opened it, step 3 chose its head file) as the
// data file it assembles into: every page is read where the assembly takes it from
// (set_page_map.h), so the tables and rows are those of the assembled file. What
// that file would lack (short of its recorded size, torn tails not completed) is
// in the shortfall. The head file stays the main data file and the page file the
// extra file, as the fragment tools want them.
// set_head_box_enabled (optional) mirrors the head-file box, disabled while the load runs.
LoadCatalogResult BrowseFragmentSet(BrowseState& state, PageSource& source, Operator& op, const FragmentSet& set,
                                    const std::function<void(bool)>& set_head_box_enabled = {});

// Browsing a data file (8192-byte pages). Returns ran false without a load when the
// file cannot be opened (after "文件打开失败").
LoadCatalogResult BrowseDataFile(BrowseState& state, PageSource& source, Operator& op, const std::string& path);

}  // namespace mdfs
