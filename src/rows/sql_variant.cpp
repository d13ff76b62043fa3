#include "rows/sql_variant.h"

#include <optional>

#include "catalog/catalog_tables.h"
#include "rows/collation.h"
#include "rows/value_format.h"

namespace mdfs {

bool AppendSqlVariantText(std::string& out, ByteSpan value, const CodePageDecoder& decoder) {
  if (value.size() < 2) return false;
  ColumnRow base;
  base.xtype = value[0];
  base.xusertype = base.xtype;
  std::size_t props = 0;
  switch (base.xtype) {
    case 106: case 108:
      props = 2;
      if (value.size() >= 4) base.xscale = value[3];
      break;
    case 41: case 42: case 43:
      props = 1;
      if (value.size() >= 3) base.xscale = value[2];
      break;
    case 165: case 173:
      props = 2;
      break;
    case 167: case 175: case 231: case 239:
      props = 7;
      break;
    case 36: case 40: case 48: case 52: case 56: case 58: case 59: case 60: case 61: case 62: case 104:
    case 122: case 127: case 189:
      break;
    default:
      return false;
  }
  if (value.size() < 2 + props) return false;
  const ByteSpan bytes = value.subspan(2 + props);
  base.length = static_cast<std::int32_t>(bytes.size());
  // char and varchar values carry their own collation: their text is in its code
  // page unless the operator chose one for everything.
  std::optional<CodePageDecoder> own;
  if ((base.xtype == 167 || base.xtype == 175) && !decoder.chosen_by_operator()) {
    const std::string code_page = CodePageOfLocaleCollation(le32(value, 4), value[8]);
    if (!code_page.empty() && code_page != decoder.code_page()) {
      own.emplace(code_page);
      if (!own->ok()) own.reset();
    }
  }
  // Variable types take the value's own length; fixed ones read `length` bytes.
  FormatColumnValue(base, static_cast<std::uint32_t>(bytes.size()), false, bytes, own ? *own : decoder, out);
  return true;
}

}  // namespace mdfs
