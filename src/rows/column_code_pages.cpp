/*
 * Chooses a decoder for each column of the current table schema. Decoders are cached in state by
 * code-page name, one per name. An operator override changes the fallback decoder in place and
 * flags state, so ChooseColumnDecoders then points every column at it.
 */
#include "rows/column_code_pages.h"

#include "catalog/sql_type.h"
#include "rows/collation.h"

namespace mdfs {

namespace {

bool HoldsCodePageText(std::int32_t xtype) {
  const SqlTypeInfo* type = SqlTypeOf(xtype);
  return type && type->form == SqlForm::CodePageText;
}

// The first lookup of a name builds its decoder. A name iconv rejects is cached as null, so it is
// not retried and resolves to state.decoder.
const CodePageDecoder* DecoderOf(BrowseState& state, const std::string& code_page) {
  auto it = state.decoders_by_code_page.find(code_page);
  if (it == state.decoders_by_code_page.end()) {
    auto d = std::make_unique<CodePageDecoder>(code_page);
    if (!d->ok()) d.reset();  // unknown to the system: the fallback decoder instead
    it = state.decoders_by_code_page.emplace(code_page, std::move(d)).first;
  }
  return it->second ? it->second.get() : &state.decoder;
}

}  // namespace

bool OverrideCodePage(BrowseState& state, const std::string& code_page) {
  if (!state.decoder.SetCodePage(code_page)) return false;
  state.decoder.set_chosen_by_operator(true);
  state.code_page_overridden = true;
  return true;
}

// Columns keep their current decoders until ChooseColumnDecoders runs again.
void ClearCodePageOverride(BrowseState& state) {
  state.decoder.SetCodePage(kDefaultCodePage);
  state.code_page_overridden = false;
}

void ChooseColumnDecoders(BrowseState& state) {
  const TableSchema& schema = state.catalog.TableSchema;
  // Each column starts on the fallback decoder, and with an override that is final.
  state.column_decoders.assign(schema.size(), &state.decoder);
  if (state.code_page_overridden) return;
  const std::string database_code_page = CodePageOfCollation(state.default_collation);
  for (std::size_t i = 0; i < schema.size(); ++i) {
    if (!HoldsCodePageText(schema[i].xtype)) continue;
    std::string cp = CodePageOfCollation(static_cast<std::uint32_t>(schema[i].collationid));
    // A column with collation id 0 gives an empty name, so it takes the database default's code
    // page, then CP936 if that is empty too.
    if (cp.empty()) cp = database_code_page;
    if (cp.empty()) cp = kDefaultCodePage;
    state.column_decoders[i] = DecoderOf(state, cp);
  }
}

}  // namespace mdfs
