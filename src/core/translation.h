// The language of the operator's texts.
//
// Every message, memo line and caption is written in Chinese, as the program has
// always shown them, and stays so in a Chinese locale. In any other locale the
// command line and the window show them in English through one catalogue,
// po/en.po, compiled into the program at build time (nothing to install, no
// locale needed on the machine). Texts made of a fixed part and variable parts
// ("表Orders有3页无法读取") match the catalogue's entries with placeholders; the
// placeholder convention is written at the top of po/en.po.
#pragma once

#include <string>
#include <string_view>

namespace mdfs {

enum class Language { Chinese, English };

// The language of the operator's locale, as gettext chooses it: the first of
// LC_ALL, LC_MESSAGES, LANG that is set names the locale; when that locale is set
// and not "C"/"POSIX", a non-empty LANGUAGE list takes precedence. Chinese when
// the chosen name starts with "zh", English otherwise (also when nothing is set).
Language LanguageOfLocale();

// text in the language. Chinese, and a text the catalogue does not know, come back
// unchanged. Several lines are translated line by line; a text that only begins
// with a catalogue text ("error,打开失败: /path: reason") gets that head translated.
std::string Translate(std::string_view text, Language language);

// Whether text holds a CJK character (ideographs, CJK punctuation, full-width forms).
bool ContainsCjk(std::string_view text);

// The number of catalogue entries (for the test that checks the catalogue loaded).
std::size_t CatalogueSize();

}  // namespace mdfs
