// Input layout:
//   0     1   mode: bits 0-1 version (0 SQL2000, 1 SQL2005, 2 SQL2008, 3 SQL2000),
//             bit 2 the page belongs to a system base table read into the catalogue
//             (its built-in schema is used where it has one), bit 3 torn bits are restored first,
//             bits 4-6 which system table (index into kSystemTables), bit 7 columns with an
//             odd xprec are sparse (their values in the record's sparse vector)
//   1     1   column count (low 5 bits)
//   2     8n  columns: xtype u8, length s16, xoffset s16, colorder u8, xprec u8, xscale u8
//   ...       the page (cut or zero-filled to 8192 bytes); its slot count from the header
#include <array>
#include <vector>

#include "catalog/table_schema.h"
#include "core/page.h"
#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "rows/row_extract.h"
#include "rows/row_sink.h"

namespace mdfs::fuzz {

namespace {
constexpr std::array<std::int32_t, 8> kSystemTables = {1, 3, 5, 7, 13, 34, 41, 3};
}  // namespace

void FuzzPageWalker(const std::uint8_t* data, std::size_t size) {
  InputReader in(data, size);
  const std::uint8_t mode = in.U8();
  BrowseState state;
  Catalog& c = state.catalog;
  const int version = mode & 3;
  c.version = version == 1 ? VersionTag::SQL2005 : version == 2 ? VersionTag::SQL2008 : VersionTag::SQL2000;
  const bool system_table = (mode & 4) != 0;
  std::int32_t object_id = 500;
  const std::size_t columns = in.U8() & 31;
  TableSchema schema;
  for (std::size_t i = 0; i < columns; ++i) {
    ColumnRow col;
    col.name = "c" + std::to_string(i);
    col.xtype = in.U8();
    col.xusertype = col.xtype;
    col.length = static_cast<std::int16_t>(in.U16());
    col.xoffset = static_cast<std::int16_t>(in.U16());
    col.colorder = in.U8();
    col.xprec = in.U8();
    col.xscale = in.U8();
    col.colid = static_cast<std::int32_t>(i + 1);
    if ((mode & 0x80) && (col.xprec & 1)) col.colstat = kSparseColumnStatus;
    schema.push_back(col);
  }
  if (system_table) {
    object_id = kSystemTables[(mode >> 4) & 7];
    c.loading = true;
    // Tables without a built-in schema (sysobjects of 2000, sysschobjs, ...) take
    // their columns from the catalogue in a real load: here from the input.
    if (TableSchema built_in = BuiltInSchema(c.version, object_id); !built_in.empty()) schema = built_in;
  }
  c.TableSchema = schema;

  std::vector<std::uint8_t> page = in.Bytes(kPageSize);
  page.resize(kPageSize, 0);
  if (mode & 8) RestoreTornBits(page);
  GridRowSink grid;
  grid.PrepareRowGrid(c.TableSchema);
  WalkPageRecords(state, page, le16(page, header::kSlotCount), grid, object_id);
  // Every cell the grid shows is read back, as the window would draw it.
  std::size_t total = 0;
  for (int r = 0; r < grid.RowCount(); ++r)
    for (int col = 0; col < grid.ColCount(); ++col) total += grid.Cell(col, r).size();
  if (!system_table) {
    // The same page read for deleted rows too: ghost records, records no slot points
    // at, partial ones, all inside the page.
    state.read_mode = RowReadMode::All;
    GridRowSink all;
    all.PrepareRowGrid(c.TableSchema);
    WalkPageRecords(state, page, le16(page, header::kSlotCount), all, object_id);
    for (int r = 0; r < all.RowCount(); ++r)
      for (int col = 0; col < all.ColCount(); ++col) total += all.Cell(col, r).size();
  }
  if (system_table) {
    // The rows kept for the catalogue feed the schema builder as a load would.
    ScriptedAnswers op;
    (void)BuildTableSchema(c, 500, op);
  }
  (void)total;
}

}  // namespace mdfs::fuzz
