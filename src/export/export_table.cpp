#include "export/export_table.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "core/text_codec.h"
#include "rows/row_extract.h"
#include "rows/sql_variant.h"
#include "rows/value_format.h"
#include "rows/xml_binary.h"

namespace mdfs {

namespace {

constexpr std::int64_t kDays0001To1900 = 693595;

// Identity seed and increment as SQL Server keeps them beside the column (syscolumns
// autoval, syscolpars idtval): the last value given, the increment and the seed, each
// as wide as the column, little-endian. Shown as "0x" + hex by the row decoder.
void ReadIdentitySpec(const std::string& hex_text, std::int32_t width, ExportColumn& column) {
  if (hex_text.size() < 2 || hex_text.compare(0, 2, "0x") != 0 || width <= 0 || width > 8) return;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 2; i + 1 < hex_text.size(); i += 2) {
    unsigned v = 0;
    if (std::from_chars(hex_text.data() + i, hex_text.data() + i + 2, v, 16).ec != std::errc()) return;
    bytes.push_back(static_cast<std::uint8_t>(v));
  }
  const auto w = static_cast<std::size_t>(width);
  if (bytes.size() < 3 * w) return;
  auto field = [&](std::size_t at) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < w; ++i) v |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
    // Sign-extend from the column's width.
    if (w < 8 && (v >> (8 * w - 1)) & 1) v |= ~std::uint64_t{0} << (8 * w);
    return static_cast<std::int64_t>(v);
  };
  const std::int64_t increment = field(w);
  if (increment == 0) return;
  column.identity_increment = increment;
  column.identity_seed = field(2 * w);
}

bool IsIntegerType(std::int32_t xtype) { return xtype == 48 || xtype == 52 || xtype == 56 || xtype == 127; }

void AppendPadded(std::string& out, std::uint64_t v, int digits) {
  char buf[24];
  for (int i = digits - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  out.append(buf, static_cast<std::size_t>(digits));
}

// A magnitude with `scale` decimals: every digit, the scale's decimals always written.
void AppendScaled(std::string& out, bool negative, unsigned __int128 magnitude, int scale) {
  const bool zero = magnitude == 0;
  char buf[96];
  char* end = buf + sizeof buf;
  char* p = end;
  int written = 0;
  // Digits from the right: the fraction first (with its leading zeros), then at least one integer digit.
  if (magnitude >> 64 == 0) {
    auto m = static_cast<std::uint64_t>(magnitude);
    while (m != 0 || written <= scale) {
      *--p = static_cast<char>('0' + m % 10);
      m /= 10;
      if (++written == scale) *--p = '.';
    }
  } else {
    while (magnitude != 0 || written <= scale) {
      *--p = static_cast<char>('0' + static_cast<int>(magnitude % 10));
      magnitude /= 10;
      if (++written == scale) *--p = '.';
    }
  }
  if (negative && !zero) out.push_back('-');
  out.append(p, static_cast<std::size_t>(end - p));
}

std::uint64_t UnsignedLe(ByteSpan bytes, std::size_t count) {
  std::uint64_t v = 0;
  count = std::min({count, bytes.size(), std::size_t{8}});
  for (std::size_t i = 0; i < count; ++i) v |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  return v;
}

std::uint64_t Pow10(int n) {
  std::uint64_t v = 1;
  for (int i = 0; i < n; ++i) v *= 10;
  return v;
}

// hh:mm:ss and, for a scale above 0, exactly `scale` decimals of the second.
void AppendClock(std::string& out, std::uint64_t ticks_of_day, int scale) {
  const std::uint64_t unit = Pow10(scale);
  const std::uint64_t seconds = ticks_of_day / unit;
  AppendPadded(out, seconds / 3600 % 100, 2);
  out.push_back(':');
  AppendPadded(out, seconds / 60 % 60, 2);
  out.push_back(':');
  AppendPadded(out, seconds % 60, 2);
  if (scale > 0) {
    out.push_back('.');
    AppendPadded(out, ticks_of_day % unit, scale);
  }
}

int TimeScale(std::int32_t scale) { return std::clamp(scale, 0, 7); }

void AppendGuid(std::string& out, ByteSpan b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (b.size() < 16) return;
  // The first three groups are stored little-endian, the last two in order.
  static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    const std::uint8_t v = b[static_cast<std::size_t>(kOrder[i])];
    out.push_back(kDigits[v >> 4]);
    out.push_back(kDigits[v & 15]);
  }
}

void SetText(ExportValue& out, ValueKind kind) {
  out.kind = kind;
  out.text.clear();
}

}  // namespace

ExportTable DescribeTable(VersionTag version, const std::string& name, std::int32_t object_id,
                          const TableSchema& schema) {
  ExportTable table;
  table.name = name;
  table.object_id = object_id;
  for (std::size_t i = 0; i < schema.size(); ++i) {
    const ColumnRow& r = schema[i];
    ExportColumn c;
    c.name = r.name;
    c.xtype = r.xtype;
    c.user_type = r.xusertype;
    c.length = r.length;
    c.precision = r.xprec;
    c.scale = r.xscale;
    c.schema_index = i;
    c.bit_position = r.bitpos;
    // NOT NULL is bit 0 of typestat (2000) or of the column status, which the
    // catalogue keeps in typestat and colstat (2005/2008); identity is bit 0 of
    // colstat (2000) or bit 2 of the status.
    c.nullable = (r.typestat & 1) == 0;
    c.identity = version == VersionTag::SQL2000 ? (r.colstat & 1) != 0 : (r.colstat & 4) != 0;
    if (c.identity && IsIntegerType(r.xtype)) ReadIdentitySpec(r.autoval, r.length, c);
    table.columns.push_back(std::move(c));
  }
  std::stable_sort(table.columns.begin(), table.columns.end(), [&](const ExportColumn& a, const ExportColumn& b) {
    return schema[a.schema_index].colid < schema[b.schema_index].colid;
  });
  return table;
}

std::string SqlServerTypeName(const ExportColumn& c) {
  auto sized = [&](const char* base, std::int32_t units) {
    return std::string(base) + "(" + (c.length < 0 ? std::string("max") : std::to_string(units)) + ")";
  };
  auto scaled = [&](const char* base) { return std::string(base) + "(" + std::to_string(TimeScale(c.scale)) + ")"; };
  switch (c.xtype) {
    case 34: return "image";
    case 35: return "text";
    case 36: return "uniqueidentifier";
    case 40: return "date";
    case 41: return scaled("time");
    case 42: return scaled("datetime2");
    case 43: return scaled("datetimeoffset");
    case 48: return "tinyint";
    case 52: return "smallint";
    case 56: return "int";
    case 58: return "smalldatetime";
    case 59: return "real";
    case 60: return "money";
    case 61: return "datetime";
    case 62: return "float";
    case 98: return "sql_variant";
    case 99: return "ntext";
    case 104: return "bit";
    case 106: return "decimal(" + std::to_string(c.precision) + "," + std::to_string(c.scale) + ")";
    case 108: return "numeric(" + std::to_string(c.precision) + "," + std::to_string(c.scale) + ")";
    case 122: return "smallmoney";
    case 127: return "bigint";
    case 165: return sized("varbinary", c.length);
    case 167: return sized("varchar", c.length);
    case 173: return sized("binary", c.length);
    case 175: return sized("char", c.length);
    case 189: return "timestamp";
    case 231: return sized("nvarchar", c.length / 2);
    case 239: return sized("nchar", c.length / 2);
    case 240: return c.user_type == 128 ? "hierarchyid" : "varbinary(max)";
    case 241: return "xml";
    default: return "varbinary(max)";
  }
}

ValueKind KindOfColumn(const ExportColumn& c) {
  switch (c.xtype) {
    case 48: case 52: case 56: case 127: case 104: return ValueKind::Integer;
    case 59: case 62: return ValueKind::Real;
    case 60: case 122: case 106: case 108: return ValueKind::Decimal;
    case 34: case 165: case 173: case 189: case 240: return ValueKind::Binary;
    default: return ValueKind::Text;
  }
}

void ReadExportValue(const ExportColumn& c, const std::string& shown, const StoredValue& stored,
                     const CodePageDecoder& decoder, ExportValue& out) {
  out.partial = false;
  out.marker.clear();
  out.text.clear();
  switch (stored.state) {
    case StoredValue::State::Null:
      out.kind = ValueKind::Null;
      return;
    case StoredValue::State::Damaged:
    case StoredValue::State::Absent:
      // The row decoder counted it among the values not whole and named it
      // ("<列损坏>", "<稀疏列损坏>", the placeholder of a type not decoded).
      out.kind = ValueKind::Null;
      out.partial = true;
      out.marker = shown.empty() ? std::string(kDamagedValueText) : shown;
      return;
    case StoredValue::State::Bytes:
      break;
  }
  const ByteSpan v = stored.bytes;
  if (stored.off_row) {
    // A pointer that could not be followed: the decoder's text stands in for the
    // value, marked as not whole.
    SetText(out, ValueKind::Text);
    out.text = shown;
    out.partial = true;
    out.marker = "…[缺少数据]";
    return;
  }
  if (c.xtype == 241) {
    // Stored binary xml as its text; a token the decoder does not know leaves the
    // value as hex, every byte of it, as the rows verb shows it.
    SetText(out, ValueKind::Text);
    if (!AppendBinaryXmlText(out.text, v)) {
      out.text.clear();
      AppendHex(out.text, v);
    }
    return;
  }
  if (c.xtype == 98) {
    // sql_variant: its base type's value, as text (hex for a base type not decoded,
    // as the rows verb shows it).
    SetText(out, ValueKind::Text);
    if (!AppendSqlVariantText(out.text, v, decoder)) {
      out.text.clear();
      AppendHex(out.text, v);
    }
    return;
  }
  switch (c.xtype) {
    case 48: out.kind = ValueKind::Integer; out.integer = le8(v, 0); return;
    case 52: out.kind = ValueKind::Integer; out.integer = les16(v, 0); return;
    case 56: out.kind = ValueKind::Integer; out.integer = les32(v, 0); return;
    case 127: out.kind = ValueKind::Integer; out.integer = les64(v, 0); return;
    case 104:
      out.kind = ValueKind::Integer;
      out.integer = c.bit_position >= 0 && c.bit_position < 8 && ((le8(v, 0) >> c.bit_position) & 1) ? 1 : 0;
      return;
    case 59: {
      float f;
      const std::uint32_t bits = le32(v, 0);
      std::memcpy(&f, &bits, 4);
      out.kind = ValueKind::Real;
      out.real = f;
      return;
    }
    case 62: {
      double d;
      const std::uint64_t bits = le64(v, 0);
      std::memcpy(&d, &bits, 8);
      out.kind = ValueKind::Real;
      out.real = d;
      return;
    }
    case 60: case 122: {
      const std::int64_t t = c.xtype == 60 ? les64(v, 0) : les32(v, 0);
      SetText(out, ValueKind::Decimal);
      const std::uint64_t m = t < 0 ? 0 - static_cast<std::uint64_t>(t) : static_cast<std::uint64_t>(t);
      AppendScaled(out.text, t < 0, m, 4);
      return;
    }
    case 106: case 108: {
      SetText(out, ValueKind::Decimal);
      if (v.empty()) return;
      unsigned __int128 m = 0;
      const std::size_t n = std::min<std::size_t>(v.size() - 1, 16);
      for (std::size_t i = 0; i < n; ++i) m |= static_cast<unsigned __int128>(v[1 + i]) << (8 * i);
      AppendScaled(out.text, v[0] == 0, m, std::clamp(c.scale, 0, 38));
      return;
    }
    case 35: case 167: case 175:
      SetText(out, ValueKind::Text);
      decoder.Append(out.text, v);
      return;
    case 99: case 231: case 239:
      SetText(out, ValueKind::Text);
      AppendWholeUtf16Le(out.text, v);
      return;
    case 34: case 165: case 173: case 189: case 240:
      SetText(out, ValueKind::Binary);
      out.text.assign(reinterpret_cast<const char*>(v.data()), v.size());
      return;
    case 36:
      SetText(out, ValueKind::Text);
      AppendGuid(out.text, v);
      return;
    case 40:
      SetText(out, ValueKind::Text);
      AppendDateText(out.text, static_cast<std::int64_t>(UnsignedLe(v, 3)));
      return;
    case 41: {
      SetText(out, ValueKind::Text);
      AppendClock(out.text, UnsignedLe(v, v.size()), TimeScale(c.scale));
      return;
    }
    case 42: case 43: {
      SetText(out, ValueKind::Text);
      const std::size_t tail = c.xtype == 42 ? 3 : 5;
      if (v.size() < tail + 1) return;
      const int scale = TimeScale(c.scale);
      const std::uint64_t per_day = 86400 * Pow10(scale);
      const std::size_t time_bytes = v.size() - tail;
      std::int64_t days = static_cast<std::int64_t>(UnsignedLe(v.subspan(time_bytes), 3));
      std::int64_t ticks = static_cast<std::int64_t>(UnsignedLe(v, time_bytes));
      std::int16_t offset = 0;
      if (c.xtype == 43) {
        // Stored in UTC with the offset beside it; shown as the local time of that offset.
        offset = les16(v, time_bytes + 3);
        ticks += static_cast<std::int64_t>(offset) * 60 * static_cast<std::int64_t>(Pow10(scale));
        while (ticks < 0) {
          ticks += static_cast<std::int64_t>(per_day);
          --days;
        }
        while (ticks >= static_cast<std::int64_t>(per_day)) {
          ticks -= static_cast<std::int64_t>(per_day);
          ++days;
        }
      }
      AppendDateText(out.text, days);
      out.text.push_back('T');
      AppendClock(out.text, static_cast<std::uint64_t>(ticks), scale);
      if (c.xtype == 43) {
        out.text.push_back(offset < 0 ? '-' : '+');
        const int a = offset < 0 ? -offset : offset;
        AppendPadded(out.text, static_cast<std::uint64_t>(a / 60), 2);
        out.text.push_back(':');
        AppendPadded(out.text, static_cast<std::uint64_t>(a % 60), 2);
      }
      return;
    }
    case 58: {
      SetText(out, ValueKind::Text);
      AppendDateText(out.text, kDays0001To1900 + le16(v, 2));
      out.text.push_back('T');
      AppendClock(out.text, static_cast<std::uint64_t>(le16(v, 0)) * 60, 0);
      return;
    }
    case 61: {
      // Days since 1900-01-01 and ticks of 1/300 s, shown as SQL Server shows them:
      // milliseconds rounded to .000, .003 or .007.
      SetText(out, ValueKind::Text);
      const std::uint64_t ticks = le32(v, 0);
      const std::uint64_t ms = (ticks * 10 + 1) / 3;
      AppendDateText(out.text, kDays0001To1900 + les32(v, 4) + static_cast<std::int64_t>(ms / 86400000));
      out.text.push_back('T');
      AppendClock(out.text, ms % 86400000, 3);
      return;
    }
    default:
      SetText(out, ValueKind::Text);
      out.text = shown;
      return;
  }
}

std::string RealText(double value, bool single_precision) {
  char buf[64];
  const std::to_chars_result r = single_precision ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(value))
                                                  : std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

}  // namespace mdfs
