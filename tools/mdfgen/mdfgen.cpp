// mdfgen: a synthetic SQL Server data file for tests and benchmarks.
//
//   mdfgen --rows N [--seed S] [--table NAME] [--version 539|611|655|661]
//          [--physical-name PATH.mdf] --out FILE.mdf --csv FILE.csv
//
// The file holds the pages a browser needs to find and decode one user table:
//
//   page 0 file header (type 15)      page 6 DCM (16)       page 10 and on: the catalogue
//   page 1 PFS (11)                   page 7 BCM (17)       then the table's data pages,
//   page 2 GAM (8), page 3 SGAM (9)   page 9 boot page (13)  chained by previous/next page,
//                                     with the version at    full to the last slot
//                                     byte 100
//
// Version 539 (SQL Server 2000, the default) writes sysobjects and syscolumns rows and
// the table's pages carry its object id. Versions 611 (2005) and 655/661 (2008) write
// the hidden base tables instead (syscolpars, syshobtcolumns or sysrscols, sysrowsets,
// sysschobjs, sysallocunits, their pages flagged 4) and the table's pages carry the
// object and index parts of its in-row allocation unit.
//
// With --physical-name the file also carries what a scan of a raw disk looks for, so
// that it can be found again after it was deleted from a volume:
//
//   page 0   object 99, one row: ... size in pages (4 bytes), FF FF FF FF (no maximum size)
//   page 1   object 99, one row (the PFS bytes)
//   page 32  sysfiles1 (object 8): the logical name padded with blanks, then PATH.mdf;
//            the table's pages skip page 32 (the file has at least 33 pages)
//
// Every page is protected by torn-page bits. The table has one column of each kind
// the recovery tool meets most: int, bigint, nvarchar (with CJK text, commas and
// quotes), varchar (code page 936, sometimes NULL), datetime, decimal(12,2), money,
// bit and uniqueidentifier. The CSV holds the same rows as the tool prints them:
// RFC 4180, a header line, CRLF line ends, "<NULL>" for NULL.
//
// --delete, --update, --drop-table and --truncate-table give the file a history, as a
// server leaves it: deleted rows as ghosts or as bytes in the free space (partly
// written over by later rows with --deleted-state reused), the old records of rows an
// update moved, and a second table whose pages were deallocated. Such a file carries
// real allocation maps (PFS page 1 and every 8088th page in an extent of its own,
// GAM 2, SGAM 3, IAM pages 16 and 17 in a mixed extent) and puts the tables in
// uniform extents from page 24; --truth lists every row that is no longer live and
// where its bytes are (see --help).
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kPage = 8192;

void Put16(std::vector<std::uint8_t>& b, std::size_t off, std::uint16_t v) {
  b[off] = static_cast<std::uint8_t>(v);
  b[off + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t off, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put64(std::vector<std::uint8_t>& b, std::size_t off, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Append16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

struct Rng {
  std::uint64_t s;
  std::uint64_t Next() {  // splitmix64
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t Below(std::uint64_t n) { return Next() % n; }
};

// A page with a header, records from offset 96 and the slot array from the end.
// Besides adding records it replays what a server leaves behind on a page: a record
// turned ghost (slot kept), a ghost removed by cleanup (slot gone, bytes left in the
// free space), a row moved by an update (new copy at the end of the records, the old
// bytes left where they were) and a later row written into freed bytes.
class Page {
 public:
  Page(std::uint8_t type, std::int32_t object_id, std::int32_t number) : b_(kPage, 0) {
    b_[0] = 1;
    b_[1] = type;
    Put32(b_, 24, static_cast<std::uint32_t>(object_id));
    Put32(b_, 32, static_cast<std::uint32_t>(number));
    Put16(b_, 36, 1);
    Put16(b_, 30, 96);
  }
  Page& Index(std::uint16_t index_id, std::uint8_t type_flags) {
    Put16(b_, 6, index_id);
    b_[2] = type_flags;
    return *this;
  }
  // Room for a record of len bytes and its slot, keeping `reserve` bytes free.
  bool Fits(std::size_t len, std::size_t reserve = 0) const {
    return free_ + len + reserve + 2 * (slots_.size() + 1) <= kPage;
  }
  int Add(const std::vector<std::uint8_t>& rec) {
    std::memcpy(b_.data() + free_, rec.data(), rec.size());
    slots_.push_back({static_cast<std::uint16_t>(free_), rec.size(), false});
    free_ += rec.size();
    return static_cast<int>(slots_.size()) - 1;
  }
  // The record of a slot becomes a ghost: record type 6 in its status byte.
  void Ghost(int slot) {
    std::uint8_t& status = b_[slots_[static_cast<std::size_t>(slot)].offset];
    status = static_cast<std::uint8_t>((status & 0xF1) | 0x0C);
    ++ghosts_;
  }
  // Ghost cleanup: the slot leaves the array (later slots move down), the bytes stay.
  void Remove(int slot) {
    Slot& s = slots_[static_cast<std::size_t>(slot)];
    if (((b_[s.offset] >> 1) & 7) == 6) --ghosts_;
    s.removed = true;
    freed_ += s.length;
  }
  // An update that lengthens a row: the new record goes to the end of the records.
  void Move(int slot, const std::vector<std::uint8_t>& rec) {
    Slot& s = slots_[static_cast<std::size_t>(slot)];
    std::memcpy(b_.data() + free_, rec.data(), rec.size());
    freed_ += s.length;
    s = {static_cast<std::uint16_t>(free_), rec.size(), false};
    free_ += rec.size();
  }
  // A later row written into freed bytes at `offset`, with a new slot.
  int PutAt(std::size_t offset, const std::vector<std::uint8_t>& rec) {
    std::memcpy(b_.data() + offset, rec.data(), rec.size());
    slots_.push_back({static_cast<std::uint16_t>(offset), rec.size(), false});
    freed_ -= rec.size();
    return static_cast<int>(slots_.size()) - 1;
  }
  std::uint16_t Offset(int slot) const { return slots_[static_cast<std::size_t>(slot)].offset; }
  std::size_t Length(int slot) const { return slots_[static_cast<std::size_t>(slot)].length; }
  // The slot's number once removed slots are gone.
  int FinalSlot(int slot) const {
    int n = 0;
    for (int k = 0; k < slot; ++k) n += slots_[static_cast<std::size_t>(k)].removed ? 0 : 1;
    return n;
  }
  int slots() const { return static_cast<int>(slots_.size()); }
  int ghosts() const { return ghosts_; }
  std::size_t free_count() const { return kPage - free_ - 2 * LiveSlots() + freed_; }
  std::vector<std::uint8_t>& bytes() { return b_; }
  // Header counts, links and torn-page bits; call last.
  std::vector<std::uint8_t>& Finish(std::int32_t prev, std::int32_t next) {
    std::size_t n = 0;
    for (const Slot& s : slots_)
      if (!s.removed) Put16(b_, kPage - 2 - 2 * n++, s.offset);
    Put16(b_, 22, static_cast<std::uint16_t>(n));
    Put16(b_, 30, static_cast<std::uint16_t>(free_));
    Put16(b_, 28, static_cast<std::uint16_t>(free_count()));
    Put16(b_, 58, static_cast<std::uint16_t>(ghosts_));
    Put32(b_, 8, static_cast<std::uint32_t>(prev));
    Put16(b_, 12, prev ? 1 : 0);
    Put32(b_, 16, static_cast<std::uint32_t>(next));
    Put16(b_, 20, next ? 1 : 0);
    b_[5] = 1;  // torn-page protection
    const std::uint8_t pattern = 1;
    std::uint32_t word = pattern;
    for (std::size_t k = 1; k < 16; ++k) {
      std::uint8_t& end = b_[512 * k + 511];
      word |= static_cast<std::uint32_t>(end & 3) << (2 * k);
      end = static_cast<std::uint8_t>((end & 0xFC) | pattern);
    }
    Put32(b_, 60, word);
    return b_;
  }

 private:
  struct Slot {
    std::uint16_t offset;
    std::size_t length;
    bool removed;
  };
  std::size_t LiveSlots() const {
    std::size_t n = 0;
    for (const Slot& s : slots_) n += s.removed ? 0 : 1;
    return n;
  }
  std::vector<std::uint8_t> b_;
  std::size_t free_ = 96;
  std::vector<Slot> slots_;
  int ghosts_ = 0;
  std::size_t freed_ = 0;  // bytes below free_ that no slot uses
};

// A row record: status A 0x30 (primary, null bitmap, variable columns) or 0x10.
std::vector<std::uint8_t> Record(const std::vector<std::uint8_t>& fixed, std::uint16_t columns,
                                 const std::vector<std::uint8_t>& null_bitmap,
                                 const std::vector<std::vector<std::uint8_t>>& variable) {
  std::vector<std::uint8_t> r;
  r.push_back(variable.empty() ? 0x10 : 0x30);
  r.push_back(0);
  Append16(r, static_cast<std::uint16_t>(4 + fixed.size()));
  r.insert(r.end(), fixed.begin(), fixed.end());
  Append16(r, columns);
  r.insert(r.end(), null_bitmap.begin(), null_bitmap.end());
  if (!variable.empty()) {
    Append16(r, static_cast<std::uint16_t>(variable.size()));
    std::size_t end = r.size() + 2 * variable.size();
    for (const auto& v : variable) {
      end += v.size();
      Append16(r, static_cast<std::uint16_t>(end));
    }
    for (const auto& v : variable) r.insert(r.end(), v.begin(), v.end());
  }
  return r;
}

std::vector<std::uint8_t> Utf16(std::u32string_view s) {
  std::vector<std::uint8_t> out;
  for (char32_t c : s) {
    if (c >= 0x10000) {
      const char32_t v = c - 0x10000;
      Append16(out, static_cast<std::uint16_t>(0xD800 + (v >> 10)));
      Append16(out, static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      Append16(out, static_cast<std::uint16_t>(c));
    }
  }
  return out;
}

void Utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A syscolumns row of SQL Server 2000 (fixed part 4..45, name and autoval variable).
struct ColumnDef {
  std::u32string name;
  std::int32_t xtype;
  std::int32_t length;
  std::int32_t prec;
  std::int32_t scale;
  std::int32_t xoffset;
  std::int32_t bitpos;
};

std::vector<std::uint8_t> SysColumnsRecord(std::int32_t object_id, const ColumnDef& c, int colid) {
  std::vector<std::uint8_t> f(42, 0);  // record offsets 4..45
  auto at = [](std::size_t record_offset) { return record_offset - 4; };
  Put32(f, at(4), static_cast<std::uint32_t>(object_id));
  f[at(8)] = static_cast<std::uint8_t>(c.xtype);
  const std::int32_t usertype = c.xtype == 231 && c.name == U"name" && object_id == 1 ? 256 : c.xtype;
  Put16(f, at(10), static_cast<std::uint16_t>(usertype));
  Put16(f, at(12), static_cast<std::uint16_t>(c.length));
  f[at(14)] = static_cast<std::uint8_t>(c.prec);
  f[at(15)] = static_cast<std::uint8_t>(c.scale);
  Put16(f, at(16), static_cast<std::uint16_t>(colid));
  Put16(f, at(18), static_cast<std::uint16_t>(c.xoffset));
  f[at(20)] = static_cast<std::uint8_t>(c.bitpos);
  Put16(f, at(22), 0);                                   // colstat
  Put16(f, at(34), static_cast<std::uint16_t>(colid));   // colorder
  Put32(f, at(38), c.xtype == 231 || c.xtype == 167 || c.xtype == 175 ? 0x0000D024u : 0);  // collation: Chinese_PRC_CI_AS, as the text is GBK
  // 21 columns: autoval (column 18) is NULL and, being the last variable column, not stored.
  std::vector<std::uint8_t> bitmap = {0, 0, 0x02};
  return Record(f, 21, bitmap, {Utf16(c.name)});
}

std::vector<std::uint8_t> SysObjectsRecord(std::u32string_view name, std::int32_t id, const char* xtype) {
  std::vector<std::uint8_t> f(36, 0);  // offsets 4..39
  Put32(f, 0, static_cast<std::uint32_t>(id));
  f[4] = static_cast<std::uint8_t>(xtype[0]);
  f[5] = static_cast<std::uint8_t>(xtype[1]);
  Put16(f, 6, 1);                       // uid
  Put32(f, 26, 36524 + 3000);           // crdate days (2008)
  return Record(f, 11, {0, 0}, {Utf16(name)});
}

// --- SQL Server 2005/2008 system base tables ------------------------------------------
//
// 2005 and later keep the catalogue in hidden base tables read through allocation
// units: syscolpars (object 41) names the columns, syshobtcolumns (13, 2005) or
// sysrscols (3, 2008) places them in the record, sysrowsets (5) and sysallocunits (7)
// lead from a table to the object/index ids its pages carry, sysschobjs (34) names the
// objects. The layouts of 34 and 7 are themselves described in syscolpars.

// Fixed-part builder addressed by record offset (4 .. F-1).
struct Fixed {
  explicit Fixed(std::size_t end) : b(end - 4, 0) {}
  void U8(std::size_t off, std::uint64_t v) { b[off - 4] = static_cast<std::uint8_t>(v); }
  void U16(std::size_t off, std::uint64_t v) { Put16(b, off - 4, static_cast<std::uint16_t>(v)); }
  void U32(std::size_t off, std::uint64_t v) { Put32(b, off - 4, static_cast<std::uint32_t>(v)); }
  void U64(std::size_t off, std::uint64_t v) { Put64(b, off - 4, v); }
  std::vector<std::uint8_t> b;
};

std::vector<std::uint8_t> NullBitmap(int columns, std::initializer_list<int> null_positions) {
  std::vector<std::uint8_t> m(static_cast<std::size_t>((columns + 7) / 8), 0);
  for (int p : null_positions) m[static_cast<std::size_t>((p - 1) / 8)] |= static_cast<std::uint8_t>(1u << ((p - 1) % 8));
  return m;
}

struct DescribedObject {
  std::int32_t id;
  std::int64_t rowset;
  std::int32_t index_minor;
  const std::vector<ColumnDef>* columns;
};

std::vector<std::uint8_t> SysColparsRecord(std::int32_t id, const ColumnDef& c, int colid) {
  Fixed f(45);
  f.U32(4, static_cast<std::uint32_t>(id));
  f.U16(8, 0);
  f.U32(10, static_cast<std::uint32_t>(colid));
  f.U8(14, static_cast<std::uint64_t>(c.xtype));
  f.U32(15, static_cast<std::uint32_t>(c.xtype == 231 && c.name == U"name" && id == 34 ? 256 : c.xtype));
  f.U16(19, static_cast<std::uint64_t>(c.length));
  f.U8(21, static_cast<std::uint64_t>(c.prec));
  f.U8(22, static_cast<std::uint64_t>(c.scale));
  f.U32(23, c.xtype == 231 || c.xtype == 167 || c.xtype == 175 ? 0x0000D024u : 0);  // Chinese_PRC_CI_AS
  f.U32(27, 0);  // status
  f.U16(31, static_cast<std::uint64_t>(c.length));
  return Record(f.b, 16, NullBitmap(16, {16}), {Utf16(c.name)});
}

std::vector<std::uint8_t> SysRsColsRecord(std::int64_t rowset, const ColumnDef& c, int colid) {
  Fixed f(58);
  f.U64(4, static_cast<std::uint64_t>(rowset));
  f.U32(12, static_cast<std::uint32_t>(colid));
  f.U32(16, static_cast<std::uint32_t>(colid));
  f.U32(28, static_cast<std::uint32_t>(c.xtype));
  f.U32(32, static_cast<std::uint32_t>(colid));
  f.U16(38, static_cast<std::uint64_t>(c.length));
  // offset and null bit in the low halves; the high half of nullbit holds other data.
  f.U32(44, static_cast<std::uint16_t>(c.xoffset));
  f.U32(48, static_cast<std::uint32_t>(colid) | (static_cast<std::uint32_t>(colid) << 16));
  f.U16(52, static_cast<std::uint64_t>(c.bitpos));
  return Record(f.b, 14, NullBitmap(14, {13}), {});
}

std::vector<std::uint8_t> SysHobtColumnsRecord(std::int64_t rowset, const ColumnDef& c, int colid) {
  Fixed f(41);
  f.U64(4, static_cast<std::uint64_t>(rowset));
  f.U32(12, static_cast<std::uint32_t>(colid));
  f.U8(22, static_cast<std::uint64_t>(c.xtype));
  f.U16(23, static_cast<std::uint64_t>(c.length));
  f.U8(25, static_cast<std::uint64_t>(c.prec));
  f.U8(26, static_cast<std::uint64_t>(c.scale));
  f.U16(31, static_cast<std::uint16_t>(c.xoffset));
  f.U8(35, static_cast<std::uint64_t>(c.bitpos));
  f.U16(37, static_cast<std::uint64_t>(colid));
  return Record(f.b, 15, NullBitmap(15, {}), {});
}

std::vector<std::uint8_t> SysRowsetsRecord(std::int64_t rowset, std::int32_t major, std::int32_t minor) {
  Fixed f(57);
  f.U64(4, static_cast<std::uint64_t>(rowset));
  f.U8(12, 1);
  f.U32(13, static_cast<std::uint32_t>(major));
  f.U32(17, static_cast<std::uint32_t>(minor));
  f.U32(21, 1);
  return Record(f.b, 18, NullBitmap(18, {16, 17}), {});
}

std::vector<std::uint8_t> SysSchObjsRecord(std::int32_t id, std::u32string_view name, const char* type) {
  Fixed f(44);
  f.U32(4, static_cast<std::uint32_t>(id));
  f.U32(8, 1);  // schema dbo
  f.U8(17, static_cast<std::uint8_t>(type[0]));
  f.U8(18, static_cast<std::uint8_t>(type[1]));
  f.U32(32, 39447);  // created 2008-01-01
  f.U32(40, 39447);
  return Record(f.b, 11, NullBitmap(11, {}), {Utf16(name)});
}

std::vector<std::uint8_t> SysAllocUnitsRecord(std::int64_t auid, int type, std::int64_t owner) {
  Fixed f(73);
  f.U64(4, static_cast<std::uint64_t>(auid));
  f.U8(12, static_cast<std::uint64_t>(type));
  f.U64(13, static_cast<std::uint64_t>(owner));
  f.U16(25, 1);
  return Record(f.b, 12, NullBitmap(12, {}), {});
}

const std::vector<ColumnDef> kSysSchObjsColumns = {
    {U"id", 56, 4, 10, 0, 4, 0},       {U"name", 231, 256, 0, 0, -1, 0},  {U"nsid", 56, 4, 10, 0, 8, 0},
    {U"nsclass", 48, 1, 3, 0, 12, 0},  {U"status", 56, 4, 10, 0, 13, 0},  {U"type", 175, 2, 0, 0, 17, 0},
    {U"pid", 56, 4, 10, 0, 19, 0},     {U"pclass", 48, 1, 3, 0, 23, 0},   {U"intprop", 56, 4, 10, 0, 24, 0},
    {U"created", 61, 8, 23, 3, 28, 0}, {U"modified", 61, 8, 23, 3, 36, 0}};
const std::vector<ColumnDef> kSysAllocUnitsColumns = {
    {U"auid", 127, 8, 19, 0, 4, 0},      {U"type", 48, 1, 3, 0, 12, 0},        {U"ownerid", 127, 8, 19, 0, 13, 0},
    {U"status", 56, 4, 10, 0, 21, 0},    {U"fgid", 52, 2, 5, 0, 25, 0},        {U"pgfirst", 173, 6, 0, 0, 27, 0},
    {U"pgroot", 173, 6, 0, 0, 33, 0},    {U"pgfirstiam", 173, 6, 0, 0, 39, 0}, {U"pcused", 127, 8, 19, 0, 45, 0},
    {U"pcdata", 127, 8, 19, 0, 53, 0},   {U"pcreserved", 127, 8, 19, 0, 61, 0}, {U"dbfragid", 56, 4, 10, 0, 69, 0}};

// Text forms of the CSV, written from the values themselves.
void DateText(std::string& out, std::int64_t days_since_1900) {
  std::int64_t z = days_since_1900 - 25567 + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(y), static_cast<long long>(m),
                static_cast<long long>(d));
  out += buf;
}

std::string FixedPoint(std::uint64_t magnitude, int decimals) {
  std::uint64_t unit = 1;
  for (int i = 0; i < decimals; ++i) unit *= 10;
  std::string s = std::to_string(magnitude / unit);
  std::uint64_t frac = magnitude % unit;
  if (frac) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*llu", decimals, static_cast<unsigned long long>(frac));
    std::string f = buf;
    while (!f.empty() && f.back() == '0') f.pop_back();
    s += "." + f;
  }
  return s;
}

void CsvField(std::string& out, const std::string& v) {
  if (v.find_first_of(",\"\r\n") == std::string::npos) {
    out += v;
    return;
  }
  out += '"';
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// A whole decimal number of the command line; false for anything else ("1e6", "", "12x").
bool ParseCount(const std::string& text, unsigned long long& value) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoull(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0';
}

int Usage() {
  std::fprintf(stderr,
               "usage: mdfgen --rows N [--seed S] [--table NAME] [--version 539|611|655|661] [--physical-name PATH.mdf]"
               " [--lob-bytes N] [--delete ROWSPEC] [--deleted-state ghost|cleaned|reused] [--update ROWSPEC]"
               " [--drop-table | --truncate-table] [--truth FILE.tsv] [--unit-object N]"
               " --out FILE.mdf --csv FILE.csv\n"
               "       mdfgen --help\n");
  return 2;
}

int Help() {
  std::printf(
      "mdfgen: writes a synthetic SQL Server data file with one table of generated rows, and\n"
      "the same rows as CSV, as the recovery tool prints them.\n"
      "\n"
      "  --rows N              rows of the table (named by --table, default t)\n"
      "  --seed S              seed of the generated values (default 1)\n"
      "  --version V           539 (2000 catalogue, default), 611 (2005), 655 or 661 (2008)\n"
      "  --physical-name P.mdf also write what a raw-disk scan looks for (file header, file name)\n"
      "  --lob-bytes N         a table of values stored off-row instead, N bytes each\n"
      "  --out FILE.mdf --csv FILE.csv   the data file and its live rows\n"
      "\n"
      "Deleted and old rows (these write the file's PFS, GAM, SGAM and IAM pages too and\n"
      "cannot be combined with --physical-name or --lob-bytes; at most 4000000 rows, a PFS\n"
      "page every 8088 pages, one GAM, SGAM and IAM page each):\n"
      "  --delete ROWSPEC      delete these rows of the table\n"
      "  --deleted-state S     what the deletions left (default ghost):\n"
      "                          ghost    record type ghost, slot kept, page header ghost count\n"
      "                                   and the page's PFS ghost bit set\n"
      "                          cleaned  slot removed (slot array compacted), the record's bytes\n"
      "                                   left in the free space, free count raised\n"
      "                          reused   cleaned, then later rows (ids after N) written over the\n"
      "                                   first of every three deleted records of a page whole and\n"
      "                                   over the start of the second; the third is left as it was\n"
      "  --update ROWSPEC      update these rows: \" (updated)\" is appended to the name, the\n"
      "                        longer row moves to the end of its page's records and the old\n"
      "                        record's bytes stay where they were (a deleted row is not updated)\n"
      "  --drop-table          a second table NAME2, generated like the first (seed S+1), is\n"
      "                        dropped: its extents free again in the GAM, its pages and IAM page\n"
      "                        no longer allocated in the PFS (the IAM page's bytes stay),\n"
      "                        its catalogue rows deleted (ghosts, or cleaned as --deleted-state)\n"
      "  --truncate-table      the same table is truncated instead: its pages are deallocated;\n"
      "                        2005 and later give it new rowset and allocation unit rows, the\n"
      "                        old ones deleted like a drop's; 2000 keeps its catalogue rows\n"
      "  --unit-object N       (2005 and later) the object part of the table's allocation units\n"
      "                        (default 1234567); the second table's units follow at N+3 (its\n"
      "                        new ones after a truncation at N+6), as a server's small sequence\n"
      "                        numbers do\n"
      "  --truth FILE.tsv      one line per row that is no longer live (tab-separated, a header):\n"
      "                          table, state, page, slot, offset, length, intact, status, values\n"
      "                        state: ghost (slot still points at it), free-space (whole, no slot),\n"
      "                        partial (a later row overwrote its first bytes, `intact` bytes at\n"
      "                        its end are its own), overwritten (nothing of it left), old-image\n"
      "                        (an updated row's old record, no slot), deallocated (a dropped or\n"
      "                        truncated table's row, slot kept on a deallocated page); slot -1:\n"
      "                        none; offset: from the page start; status: the record's first\n"
      "                        byte as the row left it (as hex); values: the row as the CSV has it.\n"
      "                        Bytes are as they read once the page's torn-page bits are put back.\n"
      "\n"
      "ROWSPEC: every:K (ids K, 2K, 3K ...), first:N (ids 1 to N), percent:P (P of every 100 ids,\n"
      "spread evenly) or ids:A,B,C (ids count from 1).\n");
  return 0;
}

// Text as UTF-16LE, padded with blanks to `chars` characters (an nchar column).
std::vector<std::uint8_t> BlankPaddedUtf16(const std::string& ascii, std::size_t chars) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < chars; ++i) {
    out.push_back(i < ascii.size() ? static_cast<std::uint8_t>(ascii[i]) : ' ');
    out.push_back(0);
  }
  return out;
}

// Page 0 of a file that a scan recognises: the file header row records the size in
// pages, followed by the maximum size -1 (unlimited) and the growth.
std::vector<std::uint8_t> FileHeaderPage(std::int32_t pages) {
  std::vector<std::uint8_t> fixed(12, 0);
  Put32(fixed, 0, static_cast<std::uint32_t>(pages));
  Put32(fixed, 4, 0xFFFFFFFFu);
  Put32(fixed, 8, 10);  // growth 10 %
  Page page(15, 99, 0);
  page.Add(Record(fixed, 3, {0}, {}));
  return page.Finish(0, 0);
}

// Page 1: the first PFS page, one row of free-space bytes.
std::vector<std::uint8_t> FirstPfsPage() {
  Page page(11, 99, 1);
  page.Add(Record(std::vector<std::uint8_t>(64, 0x40), 1, {0}, {}));
  return page.Finish(0, 0);
}

// Page 32: the sysfiles1 row of the primary file, its logical name (nchar(128)) and
// its physical file name (nchar(260)).
std::vector<std::uint8_t> FileNamePage(const std::string& logical, const std::string& physical) {
  std::vector<std::uint8_t> fixed(6, 0);
  Put16(fixed, 4, 1);  // file id
  for (auto part : {BlankPaddedUtf16(logical, 128), BlankPaddedUtf16(physical, 260)})
    fixed.insert(fixed.end(), part.begin(), part.end());
  Page page(1, 8, 32);
  page.Add(Record(fixed, 4, {0}, {}));
  return page.Finish(0, 0);
}


// --- a table of values stored off-row ---------------------------------------------------

// A record whose variable columns may be off-row pointers (offset entry top bit).
std::vector<std::uint8_t> RecordWithPointers(const std::vector<std::uint8_t>& fixed, std::uint16_t columns,
                                             const std::vector<std::uint8_t>& null_bitmap,
                                             const std::vector<std::pair<std::vector<std::uint8_t>, bool>>& variable) {
  std::vector<std::uint8_t> r = {0x30, 0};
  Append16(r, static_cast<std::uint16_t>(4 + fixed.size()));
  r.insert(r.end(), fixed.begin(), fixed.end());
  Append16(r, columns);
  r.insert(r.end(), null_bitmap.begin(), null_bitmap.end());
  Append16(r, static_cast<std::uint16_t>(variable.size()));
  std::size_t end = r.size() + 2 * variable.size();
  for (const auto& [bytes, off_row] : variable) {
    end += bytes.size();
    Append16(r, static_cast<std::uint16_t>(end | (off_row ? 0x8000 : 0)));
  }
  for (const auto& v : variable) r.insert(r.end(), v.first.begin(), v.first.end());
  return r;
}

std::vector<std::uint8_t> Rid(std::uint32_t page, std::uint16_t slot) {
  std::vector<std::uint8_t> b(8, 0);
  Put32(b, 0, page);
  Put16(b, 4, 1);
  Put16(b, 6, slot);
  return b;
}

// Text record header: status 0x08, length, blob id, kind.
std::vector<std::uint8_t> TextRecord(std::uint64_t blob_id, std::uint16_t kind) {
  std::vector<std::uint8_t> r(14, 0);
  r[0] = 0x08;
  Put64(r, 4, blob_id);
  Put16(r, 12, kind);
  return r;
}
void FinishTextRecord(std::vector<std::uint8_t>& r) { Put16(r, 2, static_cast<std::uint16_t>(r.size())); }

struct LobTableWriter {
  std::FILE* mdf;
  std::FILE* csv;
  bool v2000;
  std::int32_t page_object;
  std::uint16_t page_index;
  std::int32_t text_object;
  std::uint16_t text_index;
  std::int32_t next_page;

  bool ok = true;
  std::vector<std::vector<std::uint8_t>> text_pages;  // of the data page being filled
  std::uint64_t next_blob = 0x10000;

  std::int32_t TextPageNumber() const { return next_page + 1 + static_cast<std::int32_t>(text_pages.size()); }
  // A text page holding one record; its RID.
  std::vector<std::uint8_t> AddTextPage(const std::vector<std::uint8_t>& record) {
    const std::int32_t number = TextPageNumber();
    Page p(3, text_object, number);
    p.Index(text_index, 0);
    p.Add(record);
    text_pages.push_back(p.Finish(0, 0));
    return Rid(static_cast<std::uint32_t>(number), 0);
  }
  // Data records of at most `chunk` bytes; their (end offset, RID) links.
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> AddData(const std::vector<std::uint8_t>& value,
                                                                          std::uint64_t blob, std::size_t chunk) {
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> links;
    for (std::size_t at = 0; at < value.size(); at += chunk) {
      const std::size_t n = std::min(chunk, value.size() - at);
      std::vector<std::uint8_t> r = TextRecord(blob, 3);
      r.insert(r.end(), value.begin() + static_cast<std::ptrdiff_t>(at), value.begin() + static_cast<std::ptrdiff_t>(at + n));
      FinishTextRecord(r);
      links.emplace_back(at + n, AddTextPage(r));
    }
    return links;
  }
  // More than five data records: one internal node over them; its single link.
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> Tree(
      std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> links, std::uint64_t blob, int& level) {
    level = 0;
    if (links.size() <= 5) return links;
    std::vector<std::uint8_t> node = TextRecord(blob, 2);
    Append16(node, 501);
    Append16(node, static_cast<std::uint16_t>(links.size()));
    Append16(node, 0);
    for (const auto& [end, rid] : links) {
      std::vector<std::uint8_t> e(8, 0);
      Put64(e, 0, end);
      node.insert(node.end(), e.begin(), e.end());
      node.insert(node.end(), rid.begin(), rid.end());
    }
    FinishTextRecord(node);
    level = 1;
    return {{links.back().first, AddTextPage(node)}};
  }
  static void AppendLinks(std::vector<std::uint8_t>& out,
                          const std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>>& links) {
    for (const auto& [end, rid] : links) {
      std::vector<std::uint8_t> e(4, 0);
      Put32(e, 0, static_cast<std::uint32_t>(end));
      out.insert(out.end(), e.begin(), e.end());
      out.insert(out.end(), rid.begin(), rid.end());
    }
  }
  // SQL Server 2000: a large root on a page of its own; the 16-byte text pointer.
  std::vector<std::uint8_t> TextPointer(const std::vector<std::uint8_t>& value) {
    const std::uint64_t blob = (next_blob++) << 16;
    int level = 0;
    const auto links = Tree(AddData(value, blob, 8080), blob, level);
    std::vector<std::uint8_t> root = TextRecord(blob, 4);
    Append16(root, 5);
    Append16(root, static_cast<std::uint16_t>(links.size()));
    Append16(root, static_cast<std::uint16_t>(level));
    Append16(root, 1);
    Append16(root, 0);
    AppendLinks(root, links);
    root.resize(84, 0);
    FinishTextRecord(root);
    std::vector<std::uint8_t> ptr(8, 0);
    Put64(ptr, 0, blob);
    const std::vector<std::uint8_t> rid = AddTextPage(root);
    ptr.insert(ptr.end(), rid.begin(), rid.end());
    return ptr;
  }
  // 2005 and later: an in-row root (kind 4) or a row-overflow pointer (kind 2).
  std::vector<std::uint8_t> InRowPointer(const std::vector<std::uint8_t>& value, std::uint8_t kind) {
    const std::uint64_t blob = (next_blob++) << 16;
    int level = 0;
    auto links = AddData(value, blob, 8040);
    if (kind == 4) links = Tree(links, blob, level);
    std::vector<std::uint8_t> ptr = {kind, static_cast<std::uint8_t>(level), 0, 0, 1, 0, 0, 0};
    ptr.resize(12, 0);
    Put32(ptr, 8, static_cast<std::uint32_t>(blob >> 16));
    AppendLinks(ptr, links);
    return ptr;
  }

  bool Write(long long rows, unsigned long long lob_bytes, unsigned long long seed) {
    Rng rng{seed};
    std::string out = v2000 ? "id,txt,img\r\n" : "id,big,small,ovf\r\n";
    auto table_page = [&](std::int32_t number) {
      Page p(1, page_object, number);
      if (!v2000) p.Index(page_index, 4);
      return p;
    };
    Page page = table_page(next_page);
    std::int32_t prev = 0;
    auto flush_page = [&](bool last) {
      const std::int32_t this_page = next_page;
      const std::int32_t after = this_page + 1 + static_cast<std::int32_t>(text_pages.size());
      const auto& bytes = page.Finish(prev, last ? 0 : after);
      ok = ok && std::fwrite(bytes.data(), 1, kPage, mdf) == kPage;
      for (const auto& t : text_pages) ok = ok && std::fwrite(t.data(), 1, kPage, mdf) == kPage;
      text_pages.clear();
      prev = this_page;
      next_page = after;
      page = table_page(next_page);
    };
    const char ascii[] = "abcdefghijklmnopqrstuvwxyz ABCXYZ0123456789,\"-_.";
    const char32_t wide[] = {U'a', U'b', U'z', U'Q', U'0', U' ', U',', U'"', U'é', U'ß', U'张', U'三', U'数', U'据', U'库'};
    for (long long i = 0; i < rows; ++i) {
      const std::int32_t id = static_cast<std::int32_t>(i + 1);
      std::vector<std::uint8_t> fixed(4, 0);
      Put32(fixed, 0, static_cast<std::uint32_t>(id));
      std::vector<std::pair<std::vector<std::uint8_t>, bool>> variable;
      std::vector<std::uint8_t> bitmap(1, 0);
      out += std::to_string(id);
      out += ',';
      // Records must reach their text pages' numbers before the page fills: make
      // room for the pointers first, so a full page never strands them.
      if (!page.Fits(200)) flush_page(false);
      if (v2000) {
        std::string text;
        for (unsigned long long k = 0; k < lob_bytes; ++k) text += ascii[rng.Below(sizeof ascii - 1)];
        std::vector<std::uint8_t> image(lob_bytes);
        for (auto& b : image) b = static_cast<std::uint8_t>(rng.Next());
        variable.emplace_back(TextPointer(std::vector<std::uint8_t>(text.begin(), text.end())), true);
        variable.emplace_back(TextPointer(image), true);
        CsvField(out, text);
        out += ",0x";
        for (std::uint8_t b : image) {
          char h[3];
          std::snprintf(h, sizeof h, "%02X", b);
          out += h;
        }
        page.Add(RecordWithPointers(fixed, 3, bitmap, variable));
      } else {
        std::u32string big;
        for (unsigned long long k = 0; k < lob_bytes / 2; ++k) big += wide[rng.Below(sizeof wide / sizeof wide[0])];
        std::u32string small;
        if (i % 3 != 0)
          for (int k = 0; k < 12; ++k) small += wide[rng.Below(sizeof wide / sizeof wide[0])];
        variable.emplace_back(InRowPointer(Utf16(big), 4), true);
        variable.emplace_back(Utf16(small), false);
        std::string big_text, small_text;
        for (char32_t c : big) Utf8(big_text, c);
        for (char32_t c : small) Utf8(small_text, c);
        CsvField(out, big_text);
        out += ',';
        CsvField(out, small_text);
        out += ',';
        if (i % 10 == 0) {
          std::string ovf;
          for (int k = 0; k < 8000; ++k) ovf += ascii[rng.Below(sizeof ascii - 1)];
          variable.emplace_back(InRowPointer(std::vector<std::uint8_t>(ovf.begin(), ovf.end()), 2), true);
          CsvField(out, ovf);
        } else {
          bitmap[0] = 0x08;  // ovf NULL: the last variable column is not stored
          out += "<NULL>";
        }
        page.Add(RecordWithPointers(fixed, 4, bitmap, variable));
      }
      out += "\r\n";
      if (out.size() > (1 << 20)) {
        ok = ok && std::fwrite(out.data(), 1, out.size(), csv) == out.size();
        out.clear();
      }
    }
    if (page.slots() > 0 || rows == 0) flush_page(true);
    ok = ok && std::fwrite(out.data(), 1, out.size(), csv) == out.size();
    return ok;
  }
};


// --- the user table: rows, deletions, updates ------------------------------------------

// One row of the generated table, as values.
struct UserRow {
  std::int32_t id = 0;
  std::int64_t big = 0;
  std::uint32_t days = 0, ticks = 0;
  std::uint64_t amount = 0;
  bool amount_negative = false;
  std::int64_t price = 0;
  bool flag = false;
  std::uint8_t guid[16] = {};
  std::u32string name;
  bool note_null = false;
  std::vector<std::uint8_t> note;
  std::string note_text;
};

// Row i (0-based) drawn from rng; the draws keep their order so a seed always
// gives the same rows.
UserRow GenerateRow(Rng& rng, long long i) {
  static const char32_t name_pool[] = {U'a', U'b', U'c', U'x', U'Y', U'Z', U'0', U'7', U' ', U',', U'"', U'\'',
                                       U'é', U'ß', U'张', U'三', U'数', U'据', U'库', U'😀'};
  static const char note_pool[] = "abcdefghijklmnopqrstuvwxyz ABCXYZ0123456789,\"-_.";
  UserRow r;
  r.id = static_cast<std::int32_t>(i + 1);
  r.big = static_cast<std::int64_t>(rng.Next());
  r.days = static_cast<std::uint32_t>(rng.Below(73000));  // 1900 .. 2099
  r.ticks = static_cast<std::uint32_t>(rng.Below(25920000));
  r.amount = rng.Below(1000000000000ull);
  r.amount_negative = r.amount != 0 && rng.Below(4) == 0;
  r.price = static_cast<std::int64_t>(rng.Below(2000000000000000ull)) - 1000000000000000ll;
  r.flag = rng.Below(2) != 0;
  for (auto& g : r.guid) g = static_cast<std::uint8_t>(rng.Next());
  const std::size_t name_len = i % 11 == 0 ? 0 : 1 + rng.Below(20);
  for (std::size_t k = 0; k < name_len; ++k) r.name += name_pool[rng.Below(sizeof name_pool / sizeof name_pool[0])];
  r.note_null = i % 7 == 3;
  if (!r.note_null) {
    const std::size_t note_len = 1 + rng.Below(30);
    for (std::size_t k = 0; k < note_len; ++k) {
      const char c = note_pool[rng.Below(sizeof note_pool - 1)];
      r.note.push_back(static_cast<std::uint8_t>(c));
      r.note_text += c;
    }
    if (i % 5 == 0) {  // "中文" in code page 936
      for (std::uint8_t b : {0xD6, 0xD0, 0xCE, 0xC4}) r.note.push_back(b);
      r.note_text += "中文";
    }
  }
  return r;
}

std::vector<std::uint8_t> UserRecord(const UserRow& r) {
  std::vector<std::uint8_t> fixed(54, 0);  // record offsets 4..57
  Put32(fixed, 0, static_cast<std::uint32_t>(r.id));
  Put64(fixed, 4, static_cast<std::uint64_t>(r.big));
  Put32(fixed, 12, r.ticks);
  Put32(fixed, 16, r.days);
  fixed[20] = r.amount_negative ? 0 : 1;
  Put64(fixed, 21, r.amount);
  Put64(fixed, 29, static_cast<std::uint64_t>(r.price));
  fixed[37] = r.flag ? 1 : 0;
  std::memcpy(fixed.data() + 38, r.guid, 16);
  std::vector<std::vector<std::uint8_t>> variable = {Utf16(r.name)};
  if (!r.note_null) variable.push_back(r.note);
  const std::vector<std::uint8_t> bitmap = {static_cast<std::uint8_t>(r.note_null ? 0x08 : 0), 0};
  return Record(fixed, 9, bitmap, variable);
}

// The row as the tool prints it in CSV, without the line end.
std::string UserCsv(const UserRow& r) {
  std::string out = std::to_string(r.id);
  out += ',';
  out += std::to_string(r.big);
  out += ',';
  std::string name_text;
  for (char32_t c : r.name) Utf8(name_text, c);
  CsvField(out, name_text);
  out += ',';
  CsvField(out, r.note_null ? std::string("<NULL>") : r.note_text);
  out += ',';
  DateText(out, r.days);
  {
    // As SQL Server shows datetime: milliseconds rounded to the 1/300 s ticks.
    const std::uint32_t ms = (r.ticks * 10 + 1) / 3;
    char buf[48];
    std::snprintf(buf, sizeof buf, " %02u:%02u:%02u.%03u", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    out += buf;
  }
  out += ',';
  if (r.amount_negative) out += '-';
  out += FixedPoint(r.amount, 2);
  out += ',';
  if (r.price < 0) out += '-';
  out += FixedPoint(static_cast<std::uint64_t>(r.price < 0 ? -r.price : r.price), 4);
  out += ',';
  out += r.flag ? '1' : '0';
  out += ",0x";
  for (std::uint8_t g : r.guid) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", g);
    out += buf;
  }
  return out;
}

// A row inserted after the deletions, whose record is exactly `length` bytes: 66
// (empty name, NULL note), or 68 to 268 (note up to 40 bytes, the rest as name).
// No row has 67 bytes or fewer than 66.
bool LaterRow(std::int32_t id, std::size_t length, UserRow& r) {
  r = UserRow{};
  r.id = id;
  r.big = id;
  if (length == 66) {
    r.note_null = true;
    return true;
  }
  if (length < 68 || length > 268) return false;
  const std::size_t rest = length - 68;
  std::size_t note = std::min<std::size_t>(rest, 40);
  if ((rest - note) % 2 != 0) --note;
  for (std::size_t k = 0; k < note; ++k) r.note.push_back(static_cast<std::uint8_t>("later row "[k % 10]));
  r.note_text.assign(r.note.begin(), r.note.end());
  r.name.assign((rest - note) / 2, U'r');
  return true;
}

// Which rows a --delete or --update names: every:K (ids K, 2K, ...), first:N (ids
// 1..N) or ids:A,B,... (ids from 1).
struct RowSpec {
  enum class Kind { None, Every, First, Ids, Percent } kind = Kind::None;
  unsigned long long n = 0;
  std::vector<unsigned long long> ids;
  bool Has(long long id) const {
    switch (kind) {
      case Kind::Every: return id % static_cast<long long>(n) == 0;
      case Kind::First: return id <= static_cast<long long>(n);
      case Kind::Ids: return std::find(ids.begin(), ids.end(), static_cast<unsigned long long>(id)) != ids.end();
      // Spread evenly: an id is taken whenever id * n / 100 reaches a new whole number.
      case Kind::Percent: return id * static_cast<long long>(n) / 100 != (id - 1) * static_cast<long long>(n) / 100;
      default: return false;
    }
  }
  bool Given() const { return kind != Kind::None; }
};

bool ParseRowSpec(const std::string& text, RowSpec& spec) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  const std::string kind = text.substr(0, colon), value = text.substr(colon + 1);
  if (kind == "every" || kind == "first") {
    spec.kind = kind == "every" ? RowSpec::Kind::Every : RowSpec::Kind::First;
    return ParseCount(value, spec.n) && spec.n > 0;
  }
  if (kind == "percent") {
    spec.kind = RowSpec::Kind::Percent;
    return ParseCount(value, spec.n) && spec.n > 0 && spec.n <= 100;
  }
  if (kind != "ids") return false;
  spec.kind = RowSpec::Kind::Ids;
  std::size_t at = 0;
  while (at <= value.size()) {
    const std::size_t comma = std::min(value.find(',', at), value.size());
    unsigned long long id = 0;
    if (!ParseCount(value.substr(at, comma - at), id) || id == 0) return false;
    spec.ids.push_back(id);
    at = comma + 1;
  }
  return true;
}

enum class DeletedState { Ghost, Cleaned, Reused };

// What a reader can expect of a row that is no longer live.
struct TruthLine {
  std::string table;
  const char* state;
  std::int32_t page;
  int slot;  // -1: no slot points at the record
  std::size_t offset, length, intact;
  std::uint8_t status;
  std::string values;
};

// Writes a generated table page by page: rows to delete are left as ghosts or
// cleaned away (and their bytes partly reused), rows to update move to the end of
// their page. The live rows go to the CSV in the order a reader of the slot arrays
// meets them.
struct UserTableWriter {
  std::int32_t page_object = 0;
  std::uint16_t page_index = 0;
  bool v2000 = true;
  std::string table;
  const RowSpec* deleted = nullptr;
  const RowSpec* updated = nullptr;
  DeletedState state = DeletedState::Ghost;
  bool deallocated = false;  // the table is dropped or truncated: no row is live
  std::vector<TruthLine>* truth = nullptr;
  std::function<std::int32_t(std::int32_t)> usable;  // the first page number at or after one
  std::function<void(Page&, std::int32_t, std::int32_t, std::int32_t)> emit;  // page, number, prev, next
  std::function<void(const std::string&)> csv;

  struct Pending {
    int slot;
    UserRow row;
    bool deleted;
    std::vector<std::uint8_t> moved;  // the updated record, when updated
    UserRow moved_row;
  };

  // Rows 1..rows from seed, from page `first` on; returns the page after the last.
  std::int32_t Write(long long rows, unsigned long long seed, std::int32_t first) {
    Rng rng{seed};
    std::int32_t number = usable(first), prev = 0;
    Page page = NewPage(number);
    std::vector<Pending> pending;
    std::size_t reserve = 0;
    long long later_id = rows;
    for (long long i = 0; i < rows; ++i) {
      Pending p{0, GenerateRow(rng, i), false, {}, {}};
      p.deleted = deleted && deleted->Has(p.row.id);
      std::size_t extra = 0;
      if (!p.deleted && updated && updated->Has(p.row.id)) {
        p.moved_row = p.row;
        p.moved_row.name += U" (updated)";
        p.moved = UserRecord(p.moved_row);
        extra = p.moved.size();
      }
      if (p.deleted && state == DeletedState::Reused) extra = 2;  // the later row's slot
      const std::vector<std::uint8_t> rec = UserRecord(p.row);
      if (!page.Fits(rec.size(), reserve + extra)) {
        const std::int32_t next = usable(number + 1);
        FinishPage(page, pending, number, prev, next, later_id);
        prev = number;
        number = next;
        page = NewPage(number);
        pending.clear();
        reserve = 0;
      }
      p.slot = page.Add(rec);
      reserve += extra;
      pending.push_back(std::move(p));
    }
    if (page.slots() > 0 || rows == 0) FinishPage(page, pending, number, prev, 0, later_id);
    return number + 1;
  }

 private:
  Page NewPage(std::int32_t number) const {
    Page p(1, page_object, number);
    if (!v2000) p.Index(page_index, 4);
    return p;
  }

  void Truth(const char* what, std::int32_t number, int slot, std::size_t offset, std::size_t length, std::size_t intact,
             std::uint8_t status, const UserRow& row) {
    if (truth) truth->push_back({table, what, number, slot, offset, length, intact, status, UserCsv(row)});
  }

  void FinishPage(Page& page, std::vector<Pending>& pending, std::int32_t number, std::int32_t prev, std::int32_t next,
                  long long& later_id) {
    std::string lines;
    if (deallocated) {
      for (const Pending& p : pending)
        Truth("deallocated", number, p.slot, page.Offset(p.slot), page.Length(p.slot), page.Length(p.slot),
              page.bytes()[page.Offset(p.slot)], p.row);
      emit(page, number, prev, next);
      return;
    }
    for (const Pending& p : pending) {
      if (p.moved.empty()) continue;
      const std::size_t offset = page.Offset(p.slot), length = page.Length(p.slot);
      page.Move(p.slot, p.moved);
      Truth("old-image", number, -1, offset, length, length, page.bytes()[offset], p.row);
    }
    // Deleted rows: ghosts first; a cleanup removes them again, leaving the bytes.
    struct Gone {
      const Pending* p;
      std::size_t offset, length, covered;
      std::uint8_t status;
    };
    std::vector<Gone> gone;
    for (const Pending& p : pending) {
      if (!p.deleted) continue;
      page.Ghost(p.slot);
      gone.push_back({&p, page.Offset(p.slot), page.Length(p.slot), 0, page.bytes()[page.Offset(p.slot)]});
    }
    std::vector<std::string> later_lines;
    if (state != DeletedState::Ghost) {
      for (const Gone& g : gone) page.Remove(g.p->slot);
    }
    if (state == DeletedState::Reused) {
      // Later rows land on every third deleted record whole and cut the next one short.
      for (std::size_t j = 0; j < gone.size(); ++j) {
        Gone& g = gone[j];
        const std::size_t want = j % 3 == 0 ? g.length : j % 3 == 1 && g.length > 66 ? 66 : 0;
        UserRow later;
        if (want == 0 || !LaterRow(static_cast<std::int32_t>(later_id + 1), want, later)) continue;
        ++later_id;
        page.PutAt(g.offset, UserRecord(later));
        g.covered = want;
        later_lines.push_back(UserCsv(later) + "\r\n");
      }
    }
    for (const Gone& g : gone) {
      if (state == DeletedState::Ghost) {
        Truth("ghost", number, page.FinalSlot(g.p->slot), g.offset, g.length, g.length, g.status, g.p->row);
      } else {
        const char* what = g.covered == 0 ? "free-space" : g.covered == g.length ? "overwritten" : "partial";
        Truth(what, number, -1, g.offset, g.length, g.length - g.covered, g.status, g.p->row);
      }
    }
    for (const Pending& p : pending) {
      if (!p.deleted) lines += UserCsv(p.moved.empty() ? p.row : p.moved_row) + "\r\n";
    }
    for (const std::string& l : later_lines) lines += l;
    emit(page, number, prev, next);
    csv(lines);
  }
};

// --- allocation maps -------------------------------------------------------------------

// One PFS page covers 8088 pages: page 1, then every 8088th page. Its extent holds
// no table page here (a mixed extent of the PFS page alone), which keeps the tables
// in whole uniform extents.
constexpr std::size_t kPfsPages = 8088;
bool InPfsExtent(std::int32_t number) {
  return number >= static_cast<std::int32_t>(kPfsPages) && number % static_cast<std::int32_t>(kPfsPages) < 8;
}
// GAM, SGAM and IAM bitmaps (one page each here) map 63904 extents: 511232 pages.
constexpr std::int32_t kBitmapPages = 7988 * 8 * 8;

// A PFS page: one byte per page (0x40 allocated, 0x20 in a mixed extent, 0x10 an IAM
// page, 0x08 holds ghost records, low three bits how full a heap page is). A page
// deallocated loses only its 0x40 bit.
// The PFS page at `number` covers the 8088 pages from it on (page 1: from page 0).
std::vector<std::uint8_t> PfsPage(const std::vector<std::uint8_t>& states, std::int32_t number) {
  std::vector<std::uint8_t> rec = {0, 0};
  Append16(rec, 4 + kPfsPages);
  const std::size_t first = number == 1 ? 0 : static_cast<std::size_t>(number);
  for (std::size_t p = first; p < first + kPfsPages; ++p) rec.push_back(p < states.size() ? states[p] : 0);
  Page page(11, 99, number);
  page.Add(rec);
  return page.Finish(0, 0);
}

// GAM (8), SGAM (9) and IAM (10) pages: a 94-byte header row naming the first page
// it maps (file 1, page 0) and its single pages, then a bitmap of 7988 bytes with one
// bit per extent.
Page BitmapPage(std::uint8_t type, std::int32_t object, std::int32_t number, const std::vector<bool>& extents) {
  std::vector<std::uint8_t> head(94, 0);
  Put16(head, 2, 94);
  Put16(head, 44, 1);
  std::vector<std::uint8_t> bits = {0, 0};
  Append16(bits, 4 + 7988);
  bits.resize(4 + 7988, 0);
  for (std::size_t x = 0; x < extents.size() && x / 8 < 7988; ++x)
    if (extents[x]) bits[4 + x / 8] |= static_cast<std::uint8_t>(1u << (x % 8));
  Page page(type, object, number);
  Put16(page.bytes(), 14, 90);
  page.Add(head);
  page.Add(bits);
  return page;
}

// PFS fullness of a heap page: empty, up to 50, 80, 95 or 100 percent used.
std::uint8_t Fullness(std::size_t free_count) {
  const std::size_t used = 8096 > free_count ? 8096 - free_count : 0;
  const std::size_t pct = used * 100 / 8096;
  return used == 0 ? 0 : pct <= 50 ? 1 : pct <= 80 ? 2 : pct <= 95 ? 3 : 4;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long long row_count = 0, seed = 1, version = 539, lob_bytes = 0;
  bool have_rows = false, drop = false, truncate = false, state_given = false;
  std::string table = "t", out_path, csv_path, physical_name, truth_path;
  RowSpec delete_spec, update_spec;
  DeletedState state = DeletedState::Ghost;
  unsigned long long unit_object_arg = 1234567;
  bool unit_object_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help") return Help();
    if (a == "--drop-table" || a == "--truncate-table") {
      (a == "--drop-table" ? drop : truncate) = true;
      continue;
    }
    if (i + 1 >= argc) return Usage();
    const std::string v = argv[++i];
    bool ok = true;
    if (a == "--rows") ok = have_rows = ParseCount(v, row_count);
    else if (a == "--seed") ok = ParseCount(v, seed);
    else if (a == "--table") table = v;
    else if (a == "--out") out_path = v;
    else if (a == "--csv") csv_path = v;
    else if (a == "--physical-name") physical_name = v;
    else if (a == "--version") ok = ParseCount(v, version);
    else if (a == "--lob-bytes") ok = ParseCount(v, lob_bytes) && lob_bytes <= 4000000;
    else if (a == "--delete") ok = ParseRowSpec(v, delete_spec);
    else if (a == "--update") ok = ParseRowSpec(v, update_spec);
    else if (a == "--truth") truth_path = v;
    else if (a == "--unit-object") ok = unit_object_given = ParseCount(v, unit_object_arg) && unit_object_arg >= 1 &&
                                                          unit_object_arg <= 2000000000;
    else if (a == "--deleted-state") {
      state_given = true;
      state = v == "cleaned" ? DeletedState::Cleaned : v == "reused" ? DeletedState::Reused : DeletedState::Ghost;
      ok = v == "ghost" || v == "cleaned" || v == "reused";
    } else ok = false;
    if (!ok) return Usage();
  }
  // Row ids and page numbers are 32-bit; a hundred million rows stays well inside.
  if (!have_rows || row_count > 100000000 || out_path.empty() || csv_path.empty() || table.empty()) return Usage();
  if (version != 539 && version != 611 && version != 655 && version != 661) return Usage();
  // The name must fit its nchar(260) column and end in ".mdf" for a scan to read it back.
  const bool findable = !physical_name.empty();
  if (findable && (physical_name.size() > 260 || physical_name.size() < 5 ||
                   physical_name.find("  ") != std::string::npos ||
                   (physical_name.compare(physical_name.size() - 4, 4, ".mdf") != 0 &&
                    physical_name.compare(physical_name.size() - 4, 4, ".MDF") != 0))) {
    std::fprintf(stderr, "mdfgen: --physical-name needs a path ending in .mdf (at most 260 characters, no double blank)\n");
    return 2;
  }
  if (findable && lob_bytes > 0) {
    std::fprintf(stderr, "mdfgen: --physical-name and --lob-bytes cannot be combined\n");
    return 2;
  }
  // A file with a history carries allocation maps: a PFS page every 8088 pages, and
  // one GAM, SGAM and IAM page each, which map 511232 pages (two tables of 4000000
  // rows stay inside; checked again when the pages are counted).
  const bool history = delete_spec.Given() || update_spec.Given() || drop || truncate || state_given || !truth_path.empty();
  if (history && (findable || lob_bytes > 0)) {
    std::fprintf(stderr, "mdfgen: --delete, --update, --deleted-state, --drop-table, --truncate-table and --truth"
                         " cannot be combined with --physical-name or --lob-bytes\n");
    return 2;
  }
  if (history && row_count > 4000000) {
    std::fprintf(stderr, "mdfgen: a file with deleted or old rows holds at most 4000000 rows\n");
    return 2;
  }
  if (drop && truncate) {
    std::fprintf(stderr, "mdfgen: --drop-table and --truncate-table cannot be combined\n");
    return 2;
  }
  for (const RowSpec* spec : {&delete_spec, &update_spec})
    for (unsigned long long id : spec->ids)
      if (id > row_count) {
        std::fprintf(stderr, "mdfgen: row id %llu is beyond --rows\n", id);
        return 2;
      }
  const auto unit_object = static_cast<std::int32_t>(unit_object_arg);
  const auto rows = static_cast<long long>(row_count);
  const bool v2000 = version == 539;
  const bool second = drop || truncate;

  std::FILE* mdf = std::fopen(out_path.c_str(), "wb");
  std::FILE* csv = std::fopen(csv_path.c_str(), "wb");
  if (!mdf || !csv) {
    std::fprintf(stderr, "mdfgen: cannot create %s\n", !mdf ? out_path.c_str() : csv_path.c_str());
    return 1;
  }
  bool ok = true;
  std::int32_t pages_written = 0;
  const std::vector<std::uint8_t> zero_page(kPage, 0);
  constexpr std::int32_t kFileNamePage = 32;
  std::string logical = physical_name.substr(physical_name.find_last_of("\\/") + 1);
  logical = logical.substr(0, logical.size() - 4);
  auto put_page = [&](const std::vector<std::uint8_t>& p) {
    ok = ok && std::fwrite(p.data(), 1, kPage, mdf) == kPage;
    ++pages_written;
  };
  // Page 32 goes in as the file reaches it; the table's page numbers skip it.
  // A history file's PFS extents past the first go in as the file reaches them (their
  // PFS page is rewritten at the end), the table's page numbers skip them.
  auto write_page = [&](const std::vector<std::uint8_t>& p) {
    if (findable && pages_written == kFileNamePage) put_page(FileNamePage(logical, physical_name));
    while (history && InPfsExtent(pages_written)) put_page(zero_page);
    put_page(p);
  };
  auto following_page = [&](std::int32_t number) {
    if (history && InPfsExtent(number)) number += 8 - number % 8;
    return findable && number == kFileNamePage ? number + 1 : number;
  };
  // PFS state of each page written, for a file with a history.
  std::vector<std::uint8_t> pfs_states;
  auto mark = [&](std::int32_t number, std::uint8_t pfs_state) {
    if (pfs_states.size() <= static_cast<std::size_t>(number)) pfs_states.resize(static_cast<std::size_t>(number) + 1, 0);
    pfs_states[static_cast<std::size_t>(number)] = pfs_state;
  };

  constexpr std::int32_t kTableId = 2009058193, kTableId2 = kTableId + 16;
  std::u32string table32;
  for (unsigned char c : table) table32 += static_cast<char32_t>(c);  // ASCII names
  const std::string table2 = table + "2";
  const std::u32string table2_32 = table32 + U"2";

  // Allocation and boot pages (a history file rewrites PFS, GAM and SGAM at the end).
  const std::uint8_t types[10] = {15, 11, 8, 9, 0, 0, 16, 17, 0, 13};
  for (int p = 0; p < 10; ++p) {
    if (types[p] == 0) {
      write_page(zero_page);
      continue;
    }
    mark(p, 0x44);
    if (findable && p == 0) {
      write_page(FileHeaderPage(0));  // the size is filled in at the end
      continue;
    }
    if (findable && p == 1) {
      write_page(FirstPfsPage());
      continue;
    }
    Page page(types[p], p == 9 ? 99 : 0, p);
    if (p == 9) {
      Put16(page.bytes(), 100, static_cast<std::uint16_t>(version));  // version of the database
      Put16(page.bytes(), 102, static_cast<std::uint16_t>(version));  // version that created it
    }
    write_page(page.Finish(0, 0));
  }

  // A catalogue page. Rows marked gone were deleted by the drop or truncation of the
  // second table: ghosts, or cleaned away with their bytes left; `added` rows came after.
  using CatalogueRows = std::vector<std::pair<std::vector<std::uint8_t>, bool>>;
  std::int32_t next_page = 10;
  auto catalogue_page = [&](std::int32_t object, std::uint16_t index, const CatalogueRows& recs,
                            const std::vector<std::vector<std::uint8_t>>& added) {
    Page page(1, object, next_page);
    if (!v2000) page.Index(index, 4);
    std::vector<int> gone;
    for (const auto& [rec, is_gone] : recs) {
      const int slot = page.Add(rec);  // a few dozen short rows fit one page
      if (is_gone) gone.push_back(slot);
    }
    for (int slot : gone) page.Ghost(slot);
    if (state != DeletedState::Ghost)
      for (int slot : gone) page.Remove(slot);
    for (const auto& rec : added) page.Add(rec);
    mark(next_page, static_cast<std::uint8_t>(0x60 | (page.ghosts() > 0 ? 0x08 : 0)));
    write_page(page.Finish(0, 0));
    ++next_page;
  };

  // The table's columns.
  const std::vector<ColumnDef> lob_cols_2000 = {
      {U"id", 56, 4, 10, 0, 4, 0}, {U"txt", 35, 16, 0, 0, -1, 0}, {U"img", 34, 16, 0, 0, -2, 0}};
  const std::vector<ColumnDef> lob_cols = {{U"id", 56, 4, 10, 0, 4, 0},
                                           {U"big", 231, -1, 0, 0, -1, 0},
                                           {U"small", 231, -1, 0, 0, -2, 0},
                                           {U"ovf", 167, 8000, 0, 0, -3, 0}};
  const std::vector<ColumnDef> plain_cols = {
      {U"id", 56, 4, 10, 0, 4, 0},          {U"big", 127, 8, 19, 0, 8, 0},
      {U"name", 231, 80, 0, 0, -1, 0},      {U"note", 167, 40, 0, 0, -2, 0},
      {U"created", 61, 8, 23, 3, 16, 0},    {U"amount", 106, 9, 12, 2, 24, 0},
      {U"price", 60, 8, 19, 4, 33, 0},      {U"flag", 104, 1, 1, 0, 41, 0},
      {U"guid", 36, 16, 0, 0, 42, 0}};
  const std::vector<ColumnDef>& table_cols = lob_bytes == 0 ? plain_cols : v2000 ? lob_cols_2000 : lob_cols;
  // Object and index id of the text pages (2000: the table's id with index 255).
  std::int32_t text_object = kTableId;
  std::uint16_t text_index = 255;
  // Object id and index id the table's data pages carry, and the second table's.
  std::int32_t page_object = kTableId, page_object2 = kTableId2;
  std::uint16_t page_index = 0;

  if (v2000) {
    // sysobjects (page 10).
    CatalogueRows objects = {{SysObjectsRecord(U"sysobjects", 1, "S "), false},
                             {SysObjectsRecord(U"syscolumns", 3, "S "), false},
                             {SysObjectsRecord(table32, kTableId, "U "), false}};
    if (second) objects.emplace_back(SysObjectsRecord(table2_32, kTableId2, "U "), drop);
    catalogue_page(1, 0, objects, {});
    // syscolumns (page 11): sysobjects' own layout, then the table's.
    const std::vector<ColumnDef> sysobjects_cols = {
        {U"name", 231, 256, 0, 0, -1, 0},       {U"id", 56, 4, 10, 0, 4, 0},
        {U"xtype", 175, 2, 0, 0, 8, 0},         {U"uid", 52, 2, 5, 0, 10, 0},
        {U"info", 52, 2, 5, 0, 12, 0},          {U"status", 56, 4, 10, 0, 14, 0},
        {U"base_schema_ver", 56, 4, 10, 0, 18, 0}, {U"replinfo", 56, 4, 10, 0, 22, 0},
        {U"parent_obj", 56, 4, 10, 0, 26, 0},   {U"crdate", 61, 8, 23, 3, 30, 0},
        {U"ftcatid", 52, 2, 5, 0, 38, 0}};
    CatalogueRows recs;
    for (std::size_t i = 0; i < sysobjects_cols.size(); ++i)
      recs.emplace_back(SysColumnsRecord(1, sysobjects_cols[i], static_cast<int>(i + 1)), false);
    for (std::size_t i = 0; i < table_cols.size(); ++i)
      recs.emplace_back(SysColumnsRecord(kTableId, table_cols[i], static_cast<int>(i + 1)), false);
    if (second)
      for (std::size_t i = 0; i < table_cols.size(); ++i)
        recs.emplace_back(SysColumnsRecord(kTableId2, table_cols[i], static_cast<int>(i + 1)), drop);
    catalogue_page(3, 0, recs, {});
  } else {
    // Rowsets, allocation unit and the object/index ids of the table's pages.
    constexpr std::int64_t kRowset34 = 281474979069952, kRowset7 = 458752, kRowsetT = 72057594038321152;
    constexpr std::int64_t kRowsetT2 = kRowsetT + 65536, kRowsetT2New = kRowsetT + 2 * 65536;
    // Each table takes three units (in-row, LOB, row-overflow data); the second table's
    // follow the first's.
    const std::int32_t kPageObject = unit_object, unit_step = unit_object_given ? 3 : 100;
    const std::int32_t kPageObject2 = kPageObject + unit_step, kPageObject2New = kPageObject + 2 * unit_step;
    auto au_of = [](std::int32_t object_part) { return (std::int64_t{256} << 48) | (std::int64_t{object_part} << 16); };
    page_object = kPageObject;
    page_object2 = kPageObject2;
    page_index = 256;
    const std::vector<DescribedObject> described = {{34, kRowset34, 1, &kSysSchObjsColumns},
                                                    {7, kRowset7, 0, &kSysAllocUnitsColumns},
                                                    {kTableId, kRowsetT, 0, &table_cols}};
    CatalogueRows colpars, layout, rowsets;
    std::vector<std::vector<std::uint8_t>> new_layout, new_rowsets, new_units;
    auto describe = [&](const DescribedObject& o, bool names_gone, bool rowset_gone,
                        std::vector<std::vector<std::uint8_t>>* renewed_layout, std::int64_t renewed_rowset) {
      for (std::size_t i = 0; i < o.columns->size(); ++i) {
        const ColumnDef& c = (*o.columns)[i];
        const int colid = static_cast<int>(i + 1);
        colpars.emplace_back(SysColparsRecord(o.id, c, colid), names_gone);
        auto layout_of = [&](std::int64_t rowset) {
          return version == 611 ? SysHobtColumnsRecord(rowset, c, colid) : SysRsColsRecord(rowset, c, colid);
        };
        layout.emplace_back(layout_of(o.rowset), rowset_gone);
        if (renewed_layout) renewed_layout->push_back(layout_of(renewed_rowset));
      }
      rowsets.emplace_back(SysRowsetsRecord(o.rowset, o.id, o.index_minor), rowset_gone);
    };
    for (const DescribedObject& o : described) describe(o, false, false, nullptr, 0);
    if (second) {
      describe({kTableId2, kRowsetT2, 0, &table_cols}, drop, true, truncate ? &new_layout : nullptr, kRowsetT2New);
      if (truncate) new_rowsets.push_back(SysRowsetsRecord(kRowsetT2New, kTableId2, 0));
    }
    catalogue_page(41, 1, colpars, {});
    catalogue_page(version == 611 ? 13 : 3, 0, layout, new_layout);
    catalogue_page(5, 0, rowsets, new_rowsets);
    CatalogueRows objects = {{SysSchObjsRecord(kTableId, table32, "U "), false}};
    if (second) objects.emplace_back(SysSchObjsRecord(kTableId2, table2_32, "U "), drop);
    catalogue_page(34, 1, objects, {});
    // The row-overflow unit (type 3) comes first: only the in-row unit leads to the pages.
    text_object = kPageObject + 1;
    text_index = 256;
    CatalogueRows units = {{SysAllocUnitsRecord(au_of(kPageObject + 2), 3, kRowsetT), false},
                           {SysAllocUnitsRecord(au_of(kPageObject), 1, kRowsetT), false},
                           {SysAllocUnitsRecord(au_of(kPageObject + 1), 2, kRowsetT), false}};
    if (second) {
      units.emplace_back(SysAllocUnitsRecord(au_of(kPageObject2 + 2), 3, kRowsetT2), true);
      units.emplace_back(SysAllocUnitsRecord(au_of(kPageObject2), 1, kRowsetT2), true);
      units.emplace_back(SysAllocUnitsRecord(au_of(kPageObject2 + 1), 2, kRowsetT2), true);
      if (truncate)
        new_units = {SysAllocUnitsRecord(au_of(kPageObject2New + 2), 3, kRowsetT2New),
                     SysAllocUnitsRecord(au_of(kPageObject2New), 1, kRowsetT2New),
                     SysAllocUnitsRecord(au_of(kPageObject2New + 1), 2, kRowsetT2New)};
    }
    catalogue_page(7, 0, units, new_units);
  }

  if (lob_bytes > 0) {
    LobTableWriter w{mdf, csv, v2000, page_object, page_index, text_object, text_index, next_page, true, {}, 0x10000};
    ok = ok && w.Write(rows, lob_bytes, seed);
    ok = (std::fclose(mdf) == 0) && ok;
    ok = (std::fclose(csv) == 0) && ok;
    if (!ok) std::fprintf(stderr, "mdfgen: writing failed\n");
    return ok ? 0 : 1;
  }

  // A history file: the IAM pages (16 for the table, 17 for the second) in a mixed
  // extent, written at the end; the tables in uniform extents from page 24.
  constexpr std::int32_t kIamPage = 16, kIamPage2 = 17, kFirstUniform = 24;
  if (history) {
    while (pages_written < kFirstUniform) put_page(zero_page);
    next_page = kFirstUniform;
  }

  // The table.
  std::string csv_buf;
  csv_buf.reserve(1 << 20);
  csv_buf += "id,big,name,note,created,amount,price,flag,guid\r\n";
  std::vector<TruthLine> truth;
  UserTableWriter w;
  w.page_object = page_object;
  w.page_index = page_index;
  w.v2000 = v2000;
  w.table = table;
  w.deleted = &delete_spec;
  w.updated = &update_spec;
  w.state = state;
  w.truth = &truth;
  w.usable = following_page;
  w.emit = [&](Page& page, std::int32_t number, std::int32_t prev, std::int32_t next) {
    mark(number, static_cast<std::uint8_t>(0x40 | Fullness(page.free_count()) | (page.ghosts() > 0 ? 0x08 : 0)));
    write_page(page.Finish(prev, next));
  };
  w.csv = [&](const std::string& lines) {
    csv_buf += lines;
    if (csv_buf.size() > (1 << 20)) {
      ok = ok && std::fwrite(csv_buf.data(), 1, csv_buf.size(), csv) == csv_buf.size();
      csv_buf.clear();
    }
  };
  w.Write(rows, seed, next_page);

  if (history) {
    // Extents by owner: the first three are mixed, then the table's, then the second
    // table's (deallocated).
    auto to_extent = [&] { while (pages_written % 8 != 0) put_page(zero_page); };
    to_extent();
    const std::int32_t live_end = pages_written;
    if (second) {
      UserTableWriter gone = w;
      gone.page_object = page_object2;
      gone.table = table2;
      gone.deleted = gone.updated = nullptr;
      gone.deallocated = true;
      gone.emit = [&](Page& page, std::int32_t number, std::int32_t prev, std::int32_t next) {
        // Deallocation clears only the allocated bit, as real files show.
        mark(number, static_cast<std::uint8_t>(Fullness(page.free_count()) | (page.ghosts() > 0 ? 0x08 : 0)));
        write_page(page.Finish(prev, next));
      };
      gone.csv = [](const std::string&) {};
      gone.Write(rows, seed + 1, pages_written);
      to_extent();
    }
    const std::int32_t total = pages_written;
    if (total > kBitmapPages) {
      std::fprintf(stderr, "mdfgen: %d pages are more than one GAM page maps (%d)\n", total, kBitmapPages);
      std::fclose(mdf);
      std::fclose(csv);
      return 2;
    }
    if (pfs_states.size() < static_cast<std::size_t>(total)) pfs_states.resize(static_cast<std::size_t>(total), 0);
    mark(kIamPage, 0x70);
    if (second) mark(kIamPage2, 0x30);  // the second table's IAM page, deallocated with it (mixed, IAM)
    auto rewrite = [&](std::int32_t number, const std::vector<std::uint8_t>& bytes) {
      ok = ok && std::fseek(mdf, number * static_cast<long>(kPage), SEEK_SET) == 0 &&
           std::fwrite(bytes.data(), 1, kPage, mdf) == kPage;
    };
    constexpr std::size_t kExtents = 7988 * 8;
    std::vector<bool> gam(kExtents, true), sgam(kExtents, false), iam(kExtents, false), iam2(kExtents, false);
    for (std::size_t x = 0; x < kFirstUniform / 8; ++x) {
      gam[x] = false;
      for (std::size_t p = 8 * x; p < 8 * x + 8; ++p) sgam[x] = sgam[x] || (pfs_states[p] & 0x40) == 0;
    }
    for (std::int32_t x = kFirstUniform / 8; x < live_end / 8; ++x) gam[static_cast<std::size_t>(x)] = false;
    for (std::int32_t x = kFirstUniform / 8; x < live_end / 8; ++x) iam[static_cast<std::size_t>(x)] = true;
    for (std::int32_t x = live_end / 8; x < total / 8; ++x) iam2[static_cast<std::size_t>(x)] = true;
    // The later PFS pages: each in a mixed extent of its own (allocated, with free
    // pages), owned by neither table.
    constexpr auto kPfsStep = static_cast<std::int32_t>(kPfsPages);
    for (std::int32_t number = kPfsStep; number < total; number += kPfsStep) {
      const auto x = static_cast<std::size_t>(number / 8);
      gam[x] = false;
      sgam[x] = true;
      iam[x] = iam2[x] = false;
      mark(number, 0x64);
      rewrite(number, PfsPage(pfs_states, number));
    }
    rewrite(1, PfsPage(pfs_states, 1));
    rewrite(2, BitmapPage(8, 99, 2, gam).Finish(0, 0));
    rewrite(3, BitmapPage(9, 99, 3, sgam).Finish(0, 0));
    rewrite(kIamPage, BitmapPage(10, page_object, kIamPage, iam).Index(page_index, 0).Finish(0, 0));
    if (second) rewrite(kIamPage2, BitmapPage(10, page_object2, kIamPage2, iam2).Index(page_index, 0).Finish(0, 0));
  }
  if (findable) {
    while (pages_written < kFileNamePage) put_page(zero_page);
    if (pages_written == kFileNamePage) put_page(FileNamePage(logical, physical_name));
    ok = ok && std::fseek(mdf, 0, SEEK_SET) == 0;
    const std::vector<std::uint8_t> header = FileHeaderPage(pages_written);
    ok = ok && std::fwrite(header.data(), 1, kPage, mdf) == kPage;
  }
  ok = ok && std::fwrite(csv_buf.data(), 1, csv_buf.size(), csv) == csv_buf.size();
  if (!truth_path.empty()) {
    std::string text = "table\tstate\tpage\tslot\toffset\tlength\tintact\tstatus\tvalues\n";
    for (const TruthLine& t : truth) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "\t%s\t%d\t%d\t%zu\t%zu\t%zu\t0x%02x\t", t.state, t.page, t.slot, t.offset, t.length,
                    t.intact, t.status);
      text += t.table + buf + t.values + "\n";
    }
    std::FILE* f = std::fopen(truth_path.c_str(), "wb");
    ok = ok && f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = f && std::fclose(f) == 0 && ok;
  }
  ok = (std::fclose(mdf) == 0) && ok;
  ok = (std::fclose(csv) == 0) && ok;
  if (!ok) {
    std::fprintf(stderr, "mdfgen: writing failed\n");
    return 1;
  }
  return 0;
}
