// The real data files of ../shared/corpus: catalogues load, user tables list and
// decode without a dropped record, and decoded values match the scripts that filled
// the databases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/convert.h"
#include "rows/catalog_loader.h"
#include "rows/column_code_pages.h"
#include "rows/table_browse.h"
#include "support/corpus.h"
#include "support/scripted_operator.h"
#include "support/temp_dir.h"

namespace mdfs {
namespace {

using Row = std::vector<std::string>;

// A sink that keeps every row of every batch.
class AllRows : public RowSink {
 public:
  void PrepareRowGrid(const TableSchema& schema) override {
    columns.clear();
    for (const ColumnRow& c : schema) columns.push_back(c.name);
    rows.clear();
    batch_ = 0;
  }
  void ClearRows() override { batch_ = 0; }
  void AddGridRow(std::span<const std::string> values) override {
    rows.emplace_back(values.begin(), values.end());
    ++batch_;
  }
  std::int64_t DataRows() const override { return batch_; }
  std::vector<std::string> columns;
  std::vector<Row> rows;

 private:
  std::int64_t batch_ = 0;
};

struct Opened {
  std::unique_ptr<BrowseState> state = std::make_unique<BrowseState>();
  PageSource source;
  test::ScriptedOperator op;
  LoadCatalogResult load;
};

// code_page: the operator's code page for every column; nullptr: each column's collation.
std::unique_ptr<Opened> Open(const std::string& path, const char* code_page = nullptr) {
  auto o = std::make_unique<Opened>();
  if (code_page) OverrideCodePage(*o->state, code_page);
  o->load = BrowseDataFile(*o->state, o->source, o->op, path);
  return o;
}

// Every row of one table, all batches.
AllRows ReadTable(Opened& o, const std::string& table) {
  AllRows sink;
  SelectTable(*o.state, table);
  BrowseResult r = BrowseTable(*o.state, o.source, sink, o.op);
  EXPECT_EQ(r.status, 0) << table;
  bool more = r.more_pages.value_or(false);
  while (more) {
    const BatchResult b = NextRowBatch(*o.state, o.source, sink, o.op);
    EXPECT_EQ(b.status, 0) << table;
    more = b.more_pages.value_or(false);
  }
  return sink;
}

std::vector<test::CorpusFile> BrowsableFiles() { return test::CorpusFiles(); }

// --- a small reader of the scripts' CREATE TABLE and INSERT statements ---------------

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

class Script {
 public:
  explicit Script(std::string text) : s_(std::move(text)), lower_(Lower(s_)) {}

  std::set<std::string> CreatedTables() const {
    std::set<std::string> names;
    for (std::size_t at = lower_.find("create table"); at != std::string::npos;
         at = lower_.find("create table", at + 1)) {
      std::size_t b = at;  // statements only, not the words inside a message text
      while (b > 0 && (s_[b - 1] == ' ' || s_[b - 1] == '\t')) --b;
      if (b > 0 && s_[b - 1] != '\n') continue;
      std::size_t i = at + 12;
      names.insert(LastNamePart(i));
    }
    return names;
  }

  struct Insert {
    std::vector<std::string> columns;  // empty: every column in table order
    std::vector<std::optional<std::string>> values;  // nullopt: NULL
  };
  std::vector<Insert> InsertsInto(const std::string& table) const {
    std::vector<Insert> out;
    for (std::size_t at = lower_.find("insert"); at != std::string::npos; at = lower_.find("insert", at + 1)) {
      if (at > 0 && !std::isspace(static_cast<unsigned char>(s_[at - 1]))) continue;
      std::size_t i = at + 6;
      SkipSpace(i);
      if (lower_.compare(i, 4, "into") == 0) i += 4;
      if (Lower(LastNamePart(i)) != Lower(table)) continue;
      Insert ins;
      SkipSpace(i);
      if (s_[i] == '(') {
        ++i;
        while (i < s_.size() && s_[i] != ')') {
          SkipSpace(i);
          ins.columns.push_back(LastNamePart(i));
          SkipSpace(i);
          if (s_[i] == ',') ++i;
        }
        ++i;
      }
      SkipSpace(i);
      if (lower_.compare(i, 6, "values") != 0) continue;
      i += 6;
      SkipSpace(i);
      if (s_[i] != '(') continue;
      ++i;
      while (i < s_.size()) {
        SkipSpace(i);
        if (s_[i] == ')') break;
        ins.values.push_back(Value(i));
        SkipSpace(i);
        if (s_[i] == ',') ++i;
      }
      out.push_back(ins);
    }
    return out;
  }

 private:
  void SkipSpace(std::size_t& i) const {
    while (i < s_.size() && std::isspace(static_cast<unsigned char>(s_[i]))) ++i;
  }
  // dbo.[Name], [dbo].[Name] or Name: the last part.
  std::string LastNamePart(std::size_t& i) const {
    std::string part;
    SkipSpace(i);
    while (i < s_.size()) {
      if (s_[i] == '[') {
        const std::size_t end = s_.find(']', i);
        part = s_.substr(i + 1, end - i - 1);
        i = end + 1;
      } else {
        std::size_t j = i;
        while (j < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[j])) || s_[j] == '_')) ++j;
        part = s_.substr(i, j - i);
        i = j;
      }
      if (i < s_.size() && s_[i] == '.') {
        ++i;
        continue;
      }
      return part;
    }
    return part;
  }
  std::optional<std::string> Value(std::size_t& i) const {
    if (s_[i] == 'N' && i + 1 < s_.size() && s_[i + 1] == '\'') ++i;
    if (s_[i] == '\'') {
      std::string v;
      for (++i; i < s_.size(); ++i) {
        if (s_[i] == '\'') {
          if (i + 1 < s_.size() && s_[i + 1] == '\'') {
            v += '\'';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        v += s_[i];
      }
      return v;
    }
    std::size_t j = i;
    while (j < s_.size() && s_[j] != ',' && s_[j] != ')') ++j;
    std::string v = Trim(s_.substr(i, j - i));
    i = j;
    if (Lower(v) == "null") return std::nullopt;
    return v;
  }
  std::string s_;
  std::string lower_;
};

std::string ReadText(const std::string& path) {
  const std::vector<std::uint8_t> b = test::ReadWholeFile(path);
  return std::string(b.begin(), b.end());
}

// Decoded values compared with script literals: char padding, trailing zeros of a
// decimal and the zero fraction of a datetime are the display's, not the data's.
std::string Normalise(std::string v) {
  while (!v.empty() && v.back() == ' ') v.pop_back();
  if (!v.empty() && v.find_first_not_of("-0123456789.") == std::string::npos && v.find('.') != std::string::npos) {
    while (v.back() == '0') v.pop_back();
    if (v.back() == '.') v.pop_back();
  }
  if (v.size() > 19 && v[4] == '-' && v[13] == ':' && v[19] == '.' &&
      v.find_first_not_of('0', 20) == std::string::npos)
    v.resize(19);
  return v;
}

// --- the checks --------------------------------------------------------------------

TEST(Corpus, EveryFileDecodesEveryRecord) {
  test::TempDir tmp;
  setenv("MDFSALVAGE_LOG_DIR", tmp.file("log").c_str(), 1);
  const auto files = BrowsableFiles();
  ASSERT_GE(files.size(), 22u);
  const std::map<int, std::string> products = {
      {539, "SQL Server 2000 (539)"},     {598, "SQL Server 2005 pre-release (598)"}, {611, "SQL Server 2005 (611)"},
      {655, "SQL Server 2008 (655)"},     {661, "SQL Server 2008 R2 (661)"},         {706, "SQL Server 2012 (706)"},
      {782, "SQL Server 2014 (782)"},     {851, "SQL Server 2016 (851)"},            {852, "SQL Server 2016 (852)"},
      {869, "SQL Server 2017 (869)"}};
  for (const test::CorpusFile& f : files) {
    SCOPED_TRACE(f.name);
    auto o = Open(f.path);
    ASSERT_TRUE(o->load.loaded);
    EXPECT_TRUE(o->op.told.empty()) << o->op.told.front();
    EXPECT_EQ(o->load.version_number, f.version);
    EXPECT_EQ(o->load.version_text, products.at(f.version));
    const VersionTag want = f.version == 539 ? VersionTag::SQL2000 : f.version < 655 ? VersionTag::SQL2005 : VersionTag::SQL2008;
    EXPECT_EQ(o->load.version, want);
    EXPECT_TRUE(std::is_sorted(o->state->tree.begin(), o->state->tree.end(),
                               [](const std::string& a, const std::string& b) { return TreeNameLess(a, b); }));
    if (f.truth.ends_with(".sql")) {
      const std::set<std::string> listed(o->state->tree.begin(), o->state->tree.end());
      for (const std::string& t : Script(ReadText(f.truth)).CreatedTables())
        EXPECT_TRUE(listed.count(t)) << "table " << t << " of the script is not listed";
    }
    std::int64_t rows = 0;
    for (const std::string& t : o->state->tree) {
      ResetTableAccount(*o->state);
      const AllRows all = ReadTable(*o, t);
      EXPECT_EQ(o->state->dropped_records, 0) << t;
      EXPECT_EQ(o->state->damaged_values, 0) << t << ": a value of an intact file shown as not whole";
      EXPECT_TRUE(o->state->failed_check_pages.empty()) << t << ": an intact page failed its check";
      EXPECT_TRUE(o->state->damaged_pages.empty()) << t << ": an intact page named damaged";
      EXPECT_EQ(o->state->missing_pages, 0) << t << ": a linked page reported missing";
      rows += static_cast<std::int64_t>(all.rows.size());
    }
    EXPECT_TRUE(o->op.told.empty()) << o->op.told.front();
    if (f.name != "v661_dotnetnuke_andrewreeve.mdf" && f.name != "v869_dnn9_bitvoyagerman.mdf") {
      EXPECT_GT(rows, 0);
    }
  }
}

// A clustered key that is not the table's first column is stored first in its
// records: SQL Server 2005 numbers the layout rows by that stored order, and
// sysrowsetcolumns maps them back to the columns. sysdiagrams (key diagram_id, the
// third column) shows it; its nonclustered index on (principal_id, name) holds the
// same values.
TEST(Corpus, ColumnsOfAClusteredKeyStoredFirst) {
  test::TempDir tmp;
  setenv("MDFSALVAGE_LOG_DIR", tmp.file("log").c_str(), 1);
  auto o = Open(std::string(MDFS_CORPUS_DIR) + "/v611_littleitaly_apress-ecommerce.mdf");
  ASSERT_TRUE(o->load.loaded);
  ResetTableAccount(*o->state);
  o->state->lob_display = LobDisplay::Whole;
  const AllRows all = ReadTable(*o, "sysdiagrams");
  EXPECT_EQ(all.columns, (std::vector<std::string>{"name", "principal_id", "diagram_id", "version", "definition"}));
  ASSERT_EQ(all.rows.size(), 1u);
  const Row& r = all.rows[0];
  EXPECT_EQ((Row{r[0], r[1], r[2], r[3]}), (Row{"Complete", "1", "3", "1"}));
  EXPECT_EQ(r[4].rfind("0xD0CF11E0A1B11AE1", 0), 0u) << "the diagram, read whole";
  EXPECT_EQ(o->state->damaged_values, 0);
}

TEST(Corpus, CatalogRowsInBothVersions) {
  test::TempDir tmp;
  setenv("MDFSALVAGE_LOG_DIR", tmp.file("log").c_str(), 1);
  const std::map<std::string, std::size_t> counts = {{"Artist", 2}, {"Genre", 2},  {"Label", 2},    {"PKSequence", 7},
                                                     {"Recording", 2}, {"Review", 19}, {"Reviewer", 6}, {"Track", 19}};
  std::map<std::string, std::vector<Row>> by_version[2];
  int k = 0;
  for (const char* name : {"v539_catalog_ajt13a.mdf", "v655_catalog_ajt13a.mdf"}) {
    SCOPED_TRACE(name);
    auto o = Open(std::string(MDFS_CORPUS_DIR) + "/" + name);
    ASSERT_TRUE(o->load.loaded);
    std::vector<std::string> tables = o->state->tree;
    tables.erase(std::remove(tables.begin(), tables.end(), "dtproperties"), tables.end());
    EXPECT_EQ(tables, (std::vector<std::string>{"Artist", "Genre", "Label", "PKSequence", "Recording", "Review",
                                                "Reviewer", "Track"}));
    for (const auto& [table, count] : counts) {
      by_version[k][table] = ReadTable(*o, table).rows;
      EXPECT_EQ(by_version[k][table].size(), count) << table;
    }
    ++k;
  }
  for (const auto& [table, rows] : by_version[0]) {
    std::vector<Row> a = rows, b = by_version[1][table];
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b) << table << ": the two versions disagree";
  }
}

TEST(Corpus, DecodedValuesMatchTheInsertScripts) {
  test::TempDir tmp;
  setenv("MDFSALVAGE_LOG_DIR", tmp.file("log").c_str(), 1);
  struct Sample {
    const char* file;
    const char* code_page;        // chosen by the operator; nullptr: by the columns' collations
    const char* script_code_page;  // of the script's literals
    std::vector<const char*> tables;
  };
  // The pubs script writes München with the DOS byte 0x81; the 611 database holds the
  // Windows byte 0xFC, the 655 database the script's byte as it came.
  const std::vector<Sample> samples = {
      {"v539_catalog_ajt13a.mdf", nullptr, kDefaultCodePage, {"Artist", "PKSequence", "Recording", "Review", "Track"}},
      {"v655_catalog_ajt13a.mdf", nullptr, kDefaultCodePage, {"Artist", "PKSequence", "Recording", "Review", "Track"}},
      {"v611_pubs_anhnbt-it.mdf", nullptr, "CP437", {"authors", "publishers", "stores", "discounts"}},
      {"v655_pubs_itsligo.mdf", "CP1252", "CP1252", {"authors", "publishers", "stores", "discounts"}},
      // Its other scripted tables hold text columns (shown as lobdata) or rows added later.
      {"v611_littleitaly_apress-ecommerce.mdf", nullptr, kDefaultCodePage, {"EndUserType"}},
  };
  for (const Sample& s : samples) {
    const std::string path = std::string(MDFS_CORPUS_DIR) + "/" + s.file;
    auto o = Open(path, s.code_page);
    const CodePageDecoder script_text(s.script_code_page);
    ASSERT_TRUE(o->load.loaded) << s.file;
    const Script script(ReadText(path + ".truth.sql"));
    for (const char* table : s.tables) {
      SCOPED_TRACE(std::string(s.file) + " " + table);
      const AllRows all = ReadTable(*o, table);
      const auto inserts = script.InsertsInto(table);
      ASSERT_FALSE(inserts.empty());
      // Scripts may repeat their inserts; compare the distinct rows.
      std::set<Row> decoded, expected;
      const TableSchema& schema = o->state->catalog.TableSchema;
      for (const auto& ins : inserts) {
        // The columns the statement names, or all of them.
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < ins.values.size(); ++i) {
          if (ins.columns.empty()) {
            // In table order: the column whose colid is i + 1 (the grid shows catalogue order).
            const auto it = std::find_if(schema.begin(), schema.end(),
                                         [&](const ColumnRow& c) { return c.colid == static_cast<int>(i + 1); });
            ASSERT_NE(it, schema.end());
            at.push_back(static_cast<std::size_t>(it - schema.begin()));
          } else {
            const auto it = std::find(all.columns.begin(), all.columns.end(), ins.columns[i]);
            ASSERT_NE(it, all.columns.end()) << ins.columns[i];
            at.push_back(static_cast<std::size_t>(it - all.columns.begin()));
          }
        }
        Row want;
        for (std::size_t i = 0; i < ins.values.size(); ++i) {
          const auto& v = ins.values[i];
          std::string text;
          if (v) script_text.Append(text, ByteSpan(reinterpret_cast<const std::uint8_t*>(v->data()), v->size()));
          if (v && schema[at[i]].xtype == 104) text = text == "0" ? "0" : "1";  // any non-zero stores 1
          want.push_back(v ? Normalise(text) : "<NULL>");
        }
        expected.insert(want);
        if (decoded.empty()) {
          for (const Row& r : all.rows) {
            Row got;
            for (std::size_t i : at) got.push_back(Normalise(r.at(i)));
            decoded.insert(got);
          }
        }
      }
      EXPECT_EQ(decoded, expected);
    }
  }
}

// Whole off-row values: pubs' pub_info.pr_info (text) and logo (image) equal the
// script that filled them, and every text/ntext/image/(max) value of every file
// reads in full.
TEST(Corpus, WholeOffRowValues) {
  test::TempDir tmp;
  setenv("MDFSALVAGE_LOG_DIR", tmp.file("log").c_str(), 1);
  int pubs = 0;
  std::int64_t lob_values = 0;
  for (const test::CorpusFile& f : BrowsableFiles()) {
    SCOPED_TRACE(f.name);
    const bool is_pubs = f.name.find("_pubs_") != std::string::npos;
    auto o = Open(f.path, is_pubs ? "CP1252" : kDefaultCodePage);
    ASSERT_TRUE(o->load.loaded);
    o->state->lob_display = LobDisplay::Whole;
    for (const std::string& t : o->state->tree) {
      SCOPED_TRACE(t);
      o->state->damaged_values = 0;
      const AllRows all = ReadTable(*o, t);
      EXPECT_EQ(o->state->damaged_values, 0);
      const TableSchema& schema = o->state->catalog.TableSchema;
      for (const Row& r : all.rows)
        for (std::size_t i = 0; i < r.size(); ++i) {
          EXPECT_NE(r[i], "lobdata") << schema[i].name;
          if (r[i].find("…[缺少") != std::string::npos) ADD_FAILURE() << schema[i].name << " is marked partial";
        }
      // Off-row values read: the same table in placeholder mode shows them as lobdata.
      o->state->lob_display = LobDisplay::Placeholder;
      for (const Row& r : ReadTable(*o, t).rows) lob_values += std::count(r.begin(), r.end(), "lobdata");
      o->state->lob_display = LobDisplay::Whole;
    }
    if (!is_pubs) continue;
    ++pubs;
    const AllRows info = ReadTable(*o, "pub_info");
    const auto inserts = Script(ReadText(f.truth)).InsertsInto("pub_info");
    ASSERT_EQ(inserts.size(), 8u);
    ASSERT_EQ(info.columns, (std::vector<std::string>{"pub_id", "logo", "pr_info"}));
    const CodePageDecoder cp1252("CP1252");
    std::map<std::string, Row> by_id;
    for (const Row& r : info.rows) by_id[r[0]] = r;
    for (const auto& ins : inserts) {
      ASSERT_EQ(ins.values.size(), 3u);
      const Row& got = by_id[*ins.values[0]];
      ASSERT_EQ(got.size(), 3u) << *ins.values[0];
      EXPECT_EQ(got[1], *ins.values[1]) << "logo of " << *ins.values[0];
      std::string text;
      cp1252.Append(text, ByteSpan(reinterpret_cast<const std::uint8_t*>(ins.values[2]->data()), ins.values[2]->size()));
      // Some stored texts end in blank lines the script's literals do not have (the
      // text records hold them, their length says so): compare without them.
      std::string stored = got[2];
      while (stored.size() >= 2 && stored.compare(stored.size() - 2, 2, "\r\n") == 0) stored.resize(stored.size() - 2);
      EXPECT_EQ(stored, text) << "pr_info of " << *ins.values[0];
    }
  }
  EXPECT_EQ(pubs, 2);
  EXPECT_GT(lob_values, 50);
}

TEST(Corpus, ChineseNamesAndCodePage936Text) {
  test::TempDir tmp;
  setenv("MDFSALVAGE_LOG_DIR", tmp.file("log").c_str(), 1);
  auto o = Open(std::string(MDFS_CORPUS_DIR) + "/v539_huarun_liankunyu.mdf");
  ASSERT_TRUE(o->load.loaded);
  const auto& tree = o->state->tree;
  EXPECT_NE(std::find(tree.begin(), tree.end(), "FG11原棉产地维护"), tree.end());
  const AllRows all = ReadTable(*o, "FG11原棉产地维护");
  EXPECT_EQ(all.columns, (std::vector<std::string>{"厂内编号", "产地", "供应商", "备注"}));
  ASSERT_FALSE(all.rows.empty());
  EXPECT_EQ(all.rows[0], (Row{"cd001", "新疆兵团", "新疆生产建设兵团", "国内"}));
}

// Without --codepage each column decodes in its collation's code page: a Latin1
// database shows its 0xFC as ü, an unassigned cp1252 byte as the C1 control SQL
// Server shows, and a Chinese_PRC database its GBK text.
TEST(Corpus, EachColumnDecodesInItsCollationsCodePage) {
  test::TempDir tmp;
  setenv("MDFSALVAGE_LOG_DIR", tmp.file("log").c_str(), 1);
  struct Case { const char* file; const char* table; const char* key; std::size_t column; const char* want; };
  for (const Case& c : {Case{"v611_pubs_anhnbt-it.mdf", "publishers", "9901", 2, "M\u00fcnchen"},
                        Case{"v655_pubs_itsligo.mdf", "publishers", "9901", 2, "M\u0081nchen"},
                        Case{"v539_huarun_liankunyu.mdf", "FG11原棉产地维护", "cd001", 1, "新疆兵团"}}) {
    SCOPED_TRACE(c.file);
    auto o = Open(std::string(MDFS_CORPUS_DIR) + "/" + c.file);
    ASSERT_TRUE(o->load.loaded);
    const AllRows all = ReadTable(*o, c.table);
    const auto row = std::find_if(all.rows.begin(), all.rows.end(), [&](const Row& r) { return r[0] == c.key; });
    ASSERT_NE(row, all.rows.end());
    EXPECT_EQ(row->at(c.column), c.want);
  }
}

// The seed code of the 2012-2016 files: each table has its rows, and every decoded
// value is one the seed wrote (the property names are shared by several seeded
// classes, so the seed's values are a superset).
TEST(Corpus, SeededRowsOfLaterVersions) {
  test::TempDir tmp;
  setenv("MDFSALVAGE_LOG_DIR", tmp.file("log").c_str(), 1);
  struct Case { const char* file; const char* table; const char* column; const char* property; std::size_t rows; };
  for (const Case& c : {Case{"v706_contosouniversity_williwambu.mdf", "Instructor", "LastName", "LastName", 5},
                        Case{"v706_mvcmusicstore_asdeoz.mdf", "Genres", "Name", "Name", 10},
                        Case{"v782_mvcmusicstore_hrizimohamed.mdf", "Albums", "Title", "Title", 246},
                        Case{"v782_wingtiptoys_davidrue.mdf", "Categories", "CategoryName", "CategoryName", 5},
                        Case{"v852_wingtiptoys_davidrue.mdf", "Products", "ProductName", "ProductName", 16}}) {
    SCOPED_TRACE(std::string(c.file) + " " + c.table);
    const std::string path = std::string(MDFS_CORPUS_DIR) + "/" + c.file;
    auto o = Open(path);
    ASSERT_TRUE(o->load.loaded);
    const AllRows all = ReadTable(*o, c.table);
    EXPECT_EQ(all.rows.size(), c.rows);
    const auto col = std::find(all.columns.begin(), all.columns.end(), c.column);
    ASSERT_NE(col, all.columns.end());
    // Property = "value" in the seed code.
    const std::string seed = ReadText(path + ".truth.cs");
    std::set<std::string> seeded, decoded;
    const std::string key = std::string(c.property) + " = \"";
    for (std::size_t at = seed.find(key); at != std::string::npos; at = seed.find(key, at + 1)) {
      if (at > 0 && (std::isalnum(static_cast<unsigned char>(seed[at - 1])))) continue;
      const std::size_t b = at + key.size();
      seeded.insert(seed.substr(b, seed.find('"', b) - b));
    }
    for (const Row& r : all.rows) decoded.insert(r[static_cast<std::size_t>(col - all.columns.begin())]);
    ASSERT_FALSE(seeded.empty());
    for (const std::string& d : decoded) EXPECT_TRUE(seeded.count(d)) << d << " is not in the seed";
  }
}

}  // namespace
}  // namespace mdfs
