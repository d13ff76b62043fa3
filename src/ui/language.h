// The window's language: the program's one message catalogue (core/translation.h),
// under the names the window uses.
#pragma once

#include "core/translation.h"

namespace mdfs::ui {

using mdfs::Language;
using mdfs::LanguageOfLocale;
using mdfs::Translate;

}  // namespace mdfs::ui
