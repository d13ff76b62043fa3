// Input layout: the pages of a data file from page 9 (the boot page) on; pages 0-8,
// which no catalogue read uses, are written as zero pages in front. The last page
// may be cut short, as in a truncated file.
//
// The file is browsed as the operator would: the catalogue is loaded, every user
// table is chosen in the tree and browsed batch by batch, and its rows are written
// as CSV.
#include <vector>

#include "assemble/page_source.h"
#include "browse_every_table.h"
#include "core/page.h"
#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "rows/catalog_loader.h"

namespace mdfs::fuzz {

void FuzzDataFile(const std::uint8_t* data, std::size_t size) {
  ClearScratch();
  std::vector<std::uint8_t> file(9 * kPageSize, 0);
  file.insert(file.end(), data, data + size);
  if (!WriteScratchFile("data.mdf", file.data(), file.size())) return;
  BrowseState state;
  PageSource source;
  ScriptedAnswers op;
  const LoadCatalogResult load = BrowseDataFile(state, source, op, ScratchDir() + "data.mdf");
  if (load.loaded) BrowseEveryTable(state, source, op);
}

}  // namespace mdfs::fuzz
