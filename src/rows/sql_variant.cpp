/*
 * Splits a stored sql_variant into a column description of its base type plus the value's bytes,
 * then formats that base value as text. SplitSqlVariant reads the type code at byte 0, skips the
 * version byte and the base type's property bytes, and fills a ColumnRow that FormatColumnValue
 * reads like any column.
 */
#include "rows/sql_variant.h"

#include <optional>

#include "rows/collation.h"
#include "rows/sql_value.h"
#include "rows/value_format.h"

namespace mdfs {

bool SplitSqlVariant(ByteSpan value, VariantBase& base) {
  // Two bytes are the least that holds the type code and version.
  if (value.size() < 2) return false;
  ColumnRow& c = base.column;
  c = ColumnRow{};
  c.xtype = value[0];
  c.xusertype = c.xtype;
  std::size_t props = 0;
  const SqlTypeInfo* type = SqlTypeOf(c.xtype);
  if (!type) return false;
  switch (type->form) {
    case SqlForm::Decimal:
      props = 2;
      // Precision is byte 2 and scale byte 3; a value too short to hold the scale is refused below
      // by the size check.
      if (value.size() >= 4) c.xscale = value[3];
      break;
    case SqlForm::Time:
    case SqlForm::DateTime2:
    case SqlForm::DateTimeOffset:
      props = 1;
      if (value.size() >= 3) c.xscale = value[2];
      break;
    case SqlForm::CodePageText:
    case SqlForm::UnicodeText:
      // Maximum length and collation; text, ntext and the large types are no base types.
      if (type->off_row && type->type != SqlType::VarChar && type->type != SqlType::NVarChar) return false;
      // Two maximum-length bytes, then five collation bytes.
      props = 7;
      break;
    case SqlForm::Binary:
      if (type->type == SqlType::Timestamp) break;
      if (type->type == SqlType::Image) return false;
      props = 2;
      break;
    case SqlForm::Xml:
    case SqlForm::Variant:
    case SqlForm::Clr:
      return false;
    default:
      break;
  }
  // Example: a decimal value of 10 bytes has props 2, so the base bytes start at byte 4 and the
  // column length is 6.
  if (value.size() < 2 + props) return false;
  base.bytes = value.subspan(2 + props);
  c.length = static_cast<std::int32_t>(base.bytes.size());
  base.has_collation = props == 7 && type->form == SqlForm::CodePageText;
  if (base.has_collation) {
    // The collation id fills bytes 4 to 7 and the sort id is byte 8, after the length at bytes 2
    // and 3.
    base.collation = le32(value, 4);
    base.sort_id = value[8];
  }
  return true;
}

bool AppendSqlVariantText(std::string& out, ByteSpan value, const CodePageDecoder& decoder) {
  VariantBase base;
  if (!SplitSqlVariant(value, base)) return false;
  // char and varchar values carry their own collation: their text is in its code
  // page unless the operator chose one for everything.
  std::optional<CodePageDecoder> own;
  if (base.has_collation && !decoder.chosen_by_operator()) {
    const std::string code_page = CodePageOfLocaleCollation(base.collation, base.sort_id);
    // A code page that cannot be loaded falls back to the caller's decoder.
    if (!code_page.empty() && code_page != decoder.code_page()) {
      own.emplace(code_page);
      if (!own->ok()) own.reset();
    }
  }
  FormatColumnValue(base.column, false, base.bytes, own ? *own : decoder, out);
  return true;
}

}  // namespace mdfs
