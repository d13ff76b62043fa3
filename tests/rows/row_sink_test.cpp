/*
 * Exercises the row sinks: DelimitedRowSink writing CSV or TSV to a FILE*, OriginColumnsRowSink
 * putting origin columns in front of another sink's columns, and GridRowSink holding rows in
 * memory. Each test calls PrepareRowGrid with the column names first, then adds rows, then reads
 * back the written text or the grid's cells and NULL flags.
 */
#include "rows/row_sink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace mdfs {
namespace {

TableSchema Columns(std::vector<std::string> names) {
  TableSchema s;
  for (auto& n : names) {
    ColumnRow c;
    c.name = n;
    s.push_back(c);
  }
  return s;
}

// Captures the sink's output in memory through POSIX open_memstream. The sink lives in an inner
// scope so it is destroyed before the stream is closed.
std::string Written(DelimitedRowSink::Format format, const std::vector<std::vector<std::string>>& rows,
                    std::int64_t limit = -1) {
  char* buf = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&buf, &size);
  {
    DelimitedRowSink sink(f, format, limit);
    sink.PrepareRowGrid(Columns({"a", "b,c"}));
    for (const auto& r : rows) sink.AddGridRow(r);
    EXPECT_TRUE(sink.Flush());
  }
  std::fclose(f);
  std::string s(buf, size);
  std::free(buf);
  return s;
}

TEST(DelimitedRowSink, CsvQuotingAndTabEscapes) {
  const std::vector<std::vector<std::string>> rows = {{"plain", "x"}, {"say \"hi\"", "a\r\nb"}, {"", "t\tab\\"}};
  // CSV ends lines with CRLF, quotes fields holding a comma, quote, CR or LF, doubles inner
  // quotes, and leaves tabs and backslashes as they are. TSV ends lines with LF, never quotes, and
  // writes CR, LF, tab and backslash as backslash escapes. A limit of 1 keeps the header and the
  // first row only.
  EXPECT_EQ(Written(DelimitedRowSink::Format::Csv, rows),
            "a,\"b,c\"\r\nplain,x\r\n\"say \"\"hi\"\"\",\"a\r\nb\"\r\n,t\tab\\\r\n");
  EXPECT_EQ(Written(DelimitedRowSink::Format::Tsv, rows),
            "a\tb,c\nplain\tx\nsay \"hi\"\ta\\r\\nb\n\tt\\tab\\\\\n");
  EXPECT_EQ(Written(DelimitedRowSink::Format::Tsv, rows, 1), "a\tb,c\nplain\tx\n");
}

TEST(DelimitedRowSink, OriginColumnsInFront) {
  for (const auto format : {DelimitedRowSink::Format::Csv, DelimitedRowSink::Format::Tsv}) {
    char* buf = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&buf, &size);
    {
      DelimitedRowSink sink(f, format);
      OriginColumnsRowSink with_origin(sink);
      with_origin.PrepareRowGrid(Columns({"a"}));
      const std::vector<std::string> row = {"x,y"};
      // The origin is given as state, page, slot and offset. Slot -1 writes an empty field, and
      // FreeSpace is written as free space.
      with_origin.AddDecodedRowAt({RowState::FreeSpace, 8088, -1, 4021}, row, {}, {});
      with_origin.AddDecodedRowAt({RowState::Live, 24, 3, 96}, row, {}, {});
      EXPECT_TRUE(sink.Flush());
    }
    std::fclose(f);
    const std::string s(buf, size);
    std::free(buf);
    EXPECT_EQ(s, format == DelimitedRowSink::Format::Csv
                     ? "_state,_page,_slot,_offset,a\r\nfree space,8088,,4021,\"x,y\"\r\nlive,24,3,96,\"x,y\"\r\n"
                     : "_state\t_page\t_slot\t_offset\ta\nfree space\t8088\t\t4021\tx,y\nlive\t24\t3\t96\tx,y\n");
  }
}

TEST(GridRowSink, HeaderNumberedRowsAndTheEmptyLastRow) {
  GridRowSink g;
  g.PrepareRowGrid(Columns({"id", "name"}));
  // RowCount includes the header row and a trailing empty row: 2 with no data, 4 after two rows.
  // Column 0 holds the row number, so two named columns give ColCount 3.
  EXPECT_EQ(g.RowCount(), 2);
  g.AddGridRow(std::vector<std::string>{"7", "x"});
  g.AddGridRow(std::vector<std::string>{"8", "y"});
  EXPECT_EQ(g.RowCount(), 4);
  EXPECT_EQ(g.ColCount(), 3);
  EXPECT_EQ(g.Cell(0, 0), "");
  EXPECT_EQ(g.Cell(2, 0), "name");
  EXPECT_EQ(g.Cell(0, 2), "2");
  EXPECT_EQ(g.Cell(2, 2), "y");
  EXPECT_EQ(g.Cell(1, 3), "");  // the empty last row
  // ClearRows drops the data rows and their numbering but keeps the header.
  g.ClearRows();
  EXPECT_EQ(g.DataRows(), 0);
  EXPECT_EQ(g.Cell(1, 0), "id");
  g.AddGridRow(std::vector<std::string>{"9", "z"});
  EXPECT_EQ(g.Cell(0, 1), "1") << "numbers start at 1 again";
}

// NULL is carried per cell from the decoder's states, not read back from the text:
// a stored text "<NULL>" is a value, a NULL or a damaged value is none.
TEST(GridRowSink, KnowsNullCellsByTheirStateNotTheirText) {
  GridRowSink g;
  g.PrepareRowGrid(Columns({"a", "b", "c", "d"}));
  const std::vector<std::string> texts = {"<NULL>", "<NULL>", "<NULL>", "x"};
  std::vector<StoredValue> stored(4);
  stored[0].state = StoredValue::State::Bytes;  // the text "<NULL>" stored in the row
  stored[1].state = StoredValue::State::Null;
  stored[2].state = StoredValue::State::Damaged;
  stored[3].state = StoredValue::State::Bytes;
  // AddDecodedRow takes each cell's NULL flag from its StoredValue state. Null and Damaged cells
  // are NULL; Bytes cells are not, whatever their text.
  g.AddDecodedRow(texts, stored, {});
  g.AddGridRow(texts);  // texts only: no cell is known to be NULL
  EXPECT_EQ((std::vector<bool>{g.IsNull(1, 1), g.IsNull(2, 1), g.IsNull(3, 1), g.IsNull(4, 1)}),
            (std::vector<bool>{false, true, true, false}));
  EXPECT_FALSE(g.IsNull(2, 2));
  EXPECT_FALSE(g.IsNull(0, 1));  // the row number
  EXPECT_FALSE(g.IsNull(2, 0));  // the header
  EXPECT_FALSE(g.IsNull(2, 3));  // past the rows
  g.ClearRows();
  g.AddGridRow(texts);
  EXPECT_FALSE(g.IsNull(2, 1)) << "flags of cleared rows do not linger";
}

}  // namespace
}  // namespace mdfs
