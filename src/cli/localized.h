// The command line's texts in the operator's language: the engine's Chinese texts
// in English unless the locale is Chinese (core/translation.h). Machine-readable
// output (key=value lines, TSV, rows) never goes through here.
#pragma once

#include <string>
#include <string_view>

#include "core/translation.h"

namespace mdfs::cli {

inline std::string Localized(std::string_view text) { return Translate(text, LanguageOfLocale()); }

}  // namespace mdfs::cli
