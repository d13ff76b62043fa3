// The window's language. Captions and messages are written in Chinese, as the
// window has always shown them; where the operator's locale is not Chinese the
// view shows them in English through this catalogue. Texts with a variable tail
// ("error,打开失败: /path: reason") are translated by their known head.
#pragma once

#include <string>
#include <string_view>

namespace mdfs::ui {

enum class Language { Chinese, English };

// Chinese when LC_ALL, LC_MESSAGES or LANG (the first one set) starts with "zh",
// English otherwise (also when none is set).
Language LanguageOfLocale();

// text in the language: unchanged for Chinese or a text the catalogue lacks.
std::string Translate(std::string_view text, Language language);

}  // namespace mdfs::ui
