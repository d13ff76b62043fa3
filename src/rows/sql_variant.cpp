#include "rows/sql_variant.h"

#include <optional>

#include "rows/collation.h"
#include "rows/sql_value.h"
#include "rows/value_format.h"

namespace mdfs {

bool AppendSqlVariantText(std::string& out, ByteSpan value, const CodePageDecoder& decoder) {
  VariantBase base;
  if (!SplitSqlVariant(value, base)) return false;
  // char and varchar values carry their own collation: their text is in its code
  // page unless the operator chose one for everything.
  std::optional<CodePageDecoder> own;
  if (base.has_collation && !decoder.chosen_by_operator()) {
    const std::string code_page = CodePageOfLocaleCollation(base.collation, base.sort_id);
    if (!code_page.empty() && code_page != decoder.code_page()) {
      own.emplace(code_page);
      if (!own->ok()) own.reset();
    }
  }
  FormatColumnValue(base.column, false, base.bytes, own ? *own : decoder, out);
  return true;
}

}  // namespace mdfs
