#include "export/export_table.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "core/text_codec.h"
#include "rows/row_extract.h"
#include "rows/sql_variant.h"
#include "rows/sql_value.h"
#include "rows/value_format.h"
#include "rows/xml_binary.h"

namespace mdfs {

namespace {

// Identity seed and increment as SQL Server keeps them beside the column (syscolumns
// autoval, syscolpars idtval): the last value given, the increment and the seed, each
// as wide as the column, little-endian. Fewer bytes, or an increment of 0, give none.
void ReadIdentitySpec(const std::vector<std::uint8_t>& bytes, std::int32_t width, ExportColumn& column) {
  if (width <= 0 || width > 8) return;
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

bool IsIntegerType(std::int32_t xtype) {
  const SqlTypeInfo* type = SqlTypeOf(xtype);
  return type && type->form == SqlForm::Integer;
}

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
  const SqlTypeInfo* type = SqlTypeOf(c.xtype);
  if (!type) return "varbinary(max)";
  auto sized = [&](std::int32_t units) {
    return std::string(type->name) + "(" + (c.length < 0 ? std::string("max") : std::to_string(units)) + ")";
  };
  switch (type->type) {
    case SqlType::Time:
    case SqlType::DateTime2:
    case SqlType::DateTimeOffset:
      return std::string(type->name) + "(" + std::to_string(TimeScale(c.scale)) + ")";
    case SqlType::Decimal:
    case SqlType::Numeric:
      return std::string(type->name) + "(" + std::to_string(c.precision) + "," + std::to_string(c.scale) + ")";
    case SqlType::VarBinary:
    case SqlType::VarChar:
    case SqlType::Binary:
    case SqlType::Char:
      return sized(c.length);
    case SqlType::NVarChar:
    case SqlType::NChar:
      return sized(c.length / 2);
    case SqlType::Clr:
      return c.user_type == kHierarchyIdUserType ? "hierarchyid" : "varbinary(max)";
    default:
      return type->name;
  }
}

ValueKind KindOfColumn(const ExportColumn& c) {
  const SqlTypeInfo* type = SqlTypeOf(c.xtype);
  if (!type) return ValueKind::Text;
  switch (type->form) {
    case SqlForm::Integer:
    case SqlForm::Bit: return ValueKind::Integer;
    case SqlForm::Real: return ValueKind::Real;
    case SqlForm::Money:
    case SqlForm::Decimal: return ValueKind::Decimal;
    case SqlForm::Binary:
    case SqlForm::Clr: return ValueKind::Binary;
    default: return ValueKind::Text;
  }
}

void ExportValueOf(const SqlValue& v, const std::string& shown, ExportValue& out) {
  if (v.state != SqlValue::State::Value) {
    SetText(out, ValueKind::Text);
    out.text = shown;
    return;
  }
  switch (v.form) {
    case SqlForm::Integer:
    case SqlForm::Bit:
      out.kind = ValueKind::Integer;
      out.integer = v.integer;
      return;
    case SqlForm::Real:
      out.kind = ValueKind::Real;
      out.real = v.real;
      return;
    case SqlForm::Money: {
      SetText(out, ValueKind::Decimal);
      const std::int64_t t = v.integer;
      const std::uint64_t m = t < 0 ? 0 - static_cast<std::uint64_t>(t) : static_cast<std::uint64_t>(t);
      AppendScaled(out.text, t < 0, m, 4);
      return;
    }
    case SqlForm::Decimal:
      SetText(out, ValueKind::Decimal);
      if (v.whole) AppendScaled(out.text, v.negative, v.magnitude, std::clamp(v.scale, 0, 38));
      return;
    case SqlForm::CodePageText:
      SetText(out, ValueKind::Text);
      v.code_page->Append(out.text, v.bytes);
      return;
    case SqlForm::UnicodeText:
      SetText(out, ValueKind::Text);
      AppendWholeUtf16Le(out.text, v.bytes);
      return;
    case SqlForm::Binary:
    case SqlForm::Clr:
      SetText(out, ValueKind::Binary);
      out.text.assign(reinterpret_cast<const char*>(v.bytes.data()), v.bytes.size());
      return;
    case SqlForm::Guid:
      SetText(out, ValueKind::Text);
      AppendGuid(out.text, v.bytes);
      return;
    case SqlForm::Xml:
      // Stored binary xml as its text; a token the decoder does not know leaves the
      // value as hex, every byte of it, as the rows verb shows it.
      SetText(out, ValueKind::Text);
      if (!AppendBinaryXmlText(out.text, v.bytes)) {
        out.text.clear();
        AppendHex(out.text, v.bytes);
      }
      return;
    case SqlForm::Variant:
      // sql_variant: its base type's value, as text (hex for a base type not decoded,
      // as the rows verb shows it).
      SetText(out, ValueKind::Text);
      if (!AppendSqlVariantText(out.text, v.bytes, *v.code_page)) {
        out.text.clear();
        AppendHex(out.text, v.bytes);
      }
      return;
    case SqlForm::Date:
      SetText(out, ValueKind::Text);
      AppendDateText(out.text, v.integer);
      return;
    case SqlForm::Time:
      SetText(out, ValueKind::Text);
      AppendClock(out.text, v.ticks, v.scale);
      return;
    case SqlForm::SmallDateTime:
    case SqlForm::DateTime:
    case SqlForm::DateTime2:
    case SqlForm::DateTimeOffset: {
      SetText(out, ValueKind::Text);
      if (!v.whole) return;
      std::int64_t days = v.integer;
      auto ticks = static_cast<std::int64_t>(v.ticks);
      if (v.form == SqlForm::DateTimeOffset) {
        // Stored in UTC with the offset beside it; shown as the local time of that offset.
        const auto per_day = static_cast<std::int64_t>(86400 * Pow10(v.scale));
        ticks += static_cast<std::int64_t>(v.offset_minutes) * 60 * static_cast<std::int64_t>(Pow10(v.scale));
        while (ticks < 0) {
          ticks += per_day;
          --days;
        }
        while (ticks >= per_day) {
          ticks -= per_day;
          ++days;
        }
      }
      AppendDateText(out.text, days);
      out.text.push_back('T');
      AppendClock(out.text, static_cast<std::uint64_t>(ticks), v.scale);
      if (v.form == SqlForm::DateTimeOffset) {
        const std::int16_t offset = v.offset_minutes;
        out.text.push_back(offset < 0 ? '-' : '+');
        const int a = offset < 0 ? -offset : offset;
        AppendPadded(out.text, static_cast<std::uint64_t>(a / 60), 2);
        out.text.push_back(':');
        AppendPadded(out.text, static_cast<std::uint64_t>(a % 60), 2);
      }
      return;
    }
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
  if (stored.off_row) {
    // A pointer that could not be followed: the decoder's text stands in for the
    // value, marked as not whole.
    SetText(out, ValueKind::Text);
    out.text = shown;
    out.partial = true;
    out.marker = "…[缺少数据]";
    return;
  }
  const SqlColumn column{SqlTypeOf(c.xtype), c.xtype, c.user_type, c.length, c.scale, c.bit_position};
  ExportValueOf(DecodeSqlValue(column, stored.bytes, false, decoder), shown, out);
}

std::string RealText(double value, bool single_precision) {
  char buf[64];
  const std::to_chars_result r = single_precision ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(value))
                                                  : std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

}  // namespace mdfs
