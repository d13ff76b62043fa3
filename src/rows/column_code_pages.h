// Which code page decodes each char/varchar/text column: the operator's choice when
// there is one, else the column's collation, else the database's default collation,
// else CP936. Chosen once per table schema, so decoding a value costs no lookup.
#pragma once

#include <string>

#include "rows/browse_state.h"

namespace mdfs {

// The operator's code page for every column; false (nothing changed) when the
// system knows no such code page.
bool OverrideCodePage(BrowseState& state, const std::string& code_page);

// Back to each column's collation (the fallback decoder CP936 again).
void ClearCodePageOverride(BrowseState& state);

// Fills state.column_decoders for state.catalog.TableSchema.
void ChooseColumnDecoders(BrowseState& state);

// The decoder of column ci of the current schema (the fallback decoder when none
// was chosen for it).
inline const CodePageDecoder& ColumnDecoder(const BrowseState& state, std::size_t ci) {
  return ci < state.column_decoders.size() && state.column_decoders[ci] ? *state.column_decoders[ci] : state.decoder;
}

}  // namespace mdfs
