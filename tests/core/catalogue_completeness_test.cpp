// Keeps po/en.po complete as the program changes: every Chinese text that the
// sources can show the operator has its English.
//
// The test reads every source file under src/ (the Qt view in src/ui/qt sets its
// own bilingual tooltips and dialog filters and is left out), finds each string
// literal with Chinese in it and rebuilds the text it becomes where it is used: the
// literals and values joined to it by "+" ("表" + name + "有" + n + "页无法读取"
// becomes "表7有7页无法读取", each value standing as "7"). That text, translated
// to English, must hold no Chinese. Literals that never reach the operator as a
// message are skipped: those compared with ("== "磁盘1"", find("...")), those
// written to the diagnostic log (WriteLog), and the few listed in kNotMessages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/translation.h"

namespace mdfs {
namespace {

// Chinese texts that are not messages, and why they stay as they are.
struct NotAMessage {
  const char* file;     // path below src/
  const char* literal;  // a part of the text
  const char* why;
};
constexpr NotAMessage kNotMessages[] = {
    {"core/diagnostic_log.cpp", "信息:", "the diagnostic log's line format"},
    {"rows/lob_reader.cpp", "缺少", "marks a damaged value inside the row data, which stays as decoded in every output"},
    {"cli/verb_rows.cpp", "(标为缺少)", "names that marker as it appears in the rows, in every language"},
    {"rows/row_extract.cpp", "稀疏列损坏", "marks a sparse value a damaged sparse vector cannot give, in the row data"},
    {"cli/verb_rows.cpp", "(显示为<稀疏列损坏>)", "names that marker as it appears in the rows, in every language"},
    {"rows/row_extract.h", "列损坏", "marks a column whose bytes the record cannot give, in the row data"},
    {"rows/row_extract.h", "已覆盖", "marks a value of a partial deleted record a later write took, in the row data"},
    {"export/export_table.cpp", "缺少数据", "the marker of a value stored off the row whose pointer could not be followed"},
    {"cli/verb_scan.cpp", "磁盘1", "the source name the operator types for the second disk, in every language"},
};

enum class Kind { Literal, Word, Punct };

struct Token {
  Kind kind;
  std::string text;  // a literal's value (escapes resolved), a word, or punctuation
  int line;
};

// Tokens of C++ source: comments dropped, string literals resolved, words joined
// across "::" (std::string is one word), other characters one by one ("==", "!=",
// "+=" and "->" kept together).
std::vector<Token> Tokenize(const std::string& s) {
  std::vector<Token> out;
  int line = 1;
  auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (s.compare(i, 2, "//") == 0) {
      i = s.find('\n', i);
      if (i == std::string::npos) i = s.size();
    } else if (s.compare(i, 2, "/*") == 0) {
      const std::size_t end = s.find("*/", i + 2);
      const std::size_t stop = end == std::string::npos ? s.size() : end + 2;
      line += static_cast<int>(std::count(s.begin() + static_cast<long>(i), s.begin() + static_cast<long>(stop), '\n'));
      i = stop;
    } else if (c == '"' || c == '\'') {
      std::string value;
      const int at = line;
      for (++i; i < s.size() && s[i] != c; ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
          const char e = s[++i];
          value += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
          value += s[i];
        }
      }
      ++i;
      if (c == '"') out.push_back({Kind::Literal, value, at});
      else out.push_back({Kind::Word, "'c'", at});
    } else if (word_char(c)) {
      std::size_t j = i;
      while (j < s.size() && (word_char(s[j]) || (s.compare(j, 2, "::") == 0 && j + 2 < s.size() && word_char(s[j + 2])))) j += s[j] == ':' ? 2 : 1;
      out.push_back({Kind::Word, s.substr(i, j - i), line});
      i = j;
    } else {
      static const char* kPairs[] = {"==", "!=", "+=", "->", "<<", "::"};
      std::string p(1, c);
      for (const char* pair : kPairs)
        if (s.compare(i, 2, pair) == 0) p = pair;
      out.push_back({Kind::Punct, p, line});
      i += p.size();
    }
  }
  return out;
}

bool Is(const std::vector<Token>& t, long k, const char* punct) {
  return k >= 0 && k < static_cast<long>(t.size()) && t[static_cast<std::size_t>(k)].kind == Kind::Punct &&
         t[static_cast<std::size_t>(k)].text == punct;
}

// The index of the bracket that closes (step +1) or opens (step -1) the one at k.
long Matching(const std::vector<Token>& t, long k, int step) {
  int depth = 0;
  for (; k >= 0 && k < static_cast<long>(t.size()); k += step) {
    if (Is(t, k, "(") || Is(t, k, "[") || Is(t, k, "{")) depth += step;
    if (Is(t, k, ")") || Is(t, k, "]") || Is(t, k, "}")) depth -= step;
    if (depth == 0) return k;
  }
  return k;
}

// std::string("...") from its opening word at k: the literal's index, or -1.
long WrappedLiteral(const std::vector<Token>& t, long k) {
  if (k + 3 >= static_cast<long>(t.size()) || t[static_cast<std::size_t>(k)].text != "std::string" || !Is(t, k + 1, "(") ||
      t[static_cast<std::size_t>(k + 2)].kind != Kind::Literal || !Is(t, k + 3, ")"))
    return -1;
  return k + 2;
}

// Whether the text starting at token first is the message of a failure: inside an
// Error or an ErrorText call, whose text the operator reads after the "error," head
// (or, for the few failures shown as they are, without it).
// Walks out through the enclosing calls and braces of the statement.
bool IsFailureMessage(const std::vector<Token>& t, long first) {
  int depth = 0;
  for (long i = first - 1; i >= 0; --i) {
    if (Is(t, i, ")") || Is(t, i, "}")) ++depth;
    if (Is(t, i, ";") && depth == 0) return false;
    if (!Is(t, i, "(") && !Is(t, i, "{")) continue;
    if (depth > 0) {
      --depth;
      continue;
    }
    if (i == 0) return false;
    const Token& before = t[static_cast<std::size_t>(i - 1)];
    if (before.text == "Error" || before.text == "ErrorText") return true;
    // A block's brace ends the statement; an initializer's goes on outward.
    if (Is(t, i, "{") && before.kind != Kind::Word && !Is(t, i - 1, "(") && !Is(t, i - 1, ",")) return false;
    if (Is(t, i, "{") && (before.text == "else" || before.text == "do" || before.text == "try")) return false;
  }
  return false;
}

// The text made where the literal at index k is used, and whether it is shown at all.
struct Use {
  std::string text;
  bool message = true;
  bool failure = false;  // the text of an Error: shown behind the failure head, or plain
};

Use TextAt(const std::vector<Token>& t, long k) {
  const auto n = static_cast<long>(t.size());
  auto at = [&](long i) -> const Token& { return t[static_cast<std::size_t>(i)]; };
  // The unit holding the literal: adjacent literals, or std::string("...").
  long first = k, last = k;
  while (first > 0 && at(first - 1).kind == Kind::Literal) --first;
  while (last + 1 < n && at(last + 1).kind == Kind::Literal) ++last;
  std::string text;
  for (long i = first; i <= last; ++i) text += at(i).text;
  if (first == last && Is(t, first - 1, "(") && first >= 2 && WrappedLiteral(t, first - 2) == first) {
    first -= 2;
    last += 1;
  }
  // Operands joined by "+" on the right...
  while (Is(t, last + 1, "+")) {
    long i = last + 2;
    if (i < n && at(i).kind == Kind::Literal) {
      while (i < n && at(i).kind == Kind::Literal) text += at(i++).text;
      last = i - 1;
      continue;
    }
    if (i < n && WrappedLiteral(t, i) >= 0) {
      text += at(i + 2).text;
      last = i + 3;
      continue;
    }
    // A value: words, member access, calls and brackets, up to the next operator.
    while (i < n) {
      if (Is(t, i, "(") || Is(t, i, "[")) i = Matching(t, i, 1) + 1;
      else if (at(i).kind == Kind::Word || Is(t, i, ".") || Is(t, i, "->") || Is(t, i, "*") || Is(t, i, "!")) ++i;
      else break;
    }
    text += "7";
    last = i - 1;
  }
  // ...and on the left.
  while (Is(t, first - 1, "+")) {
    long i = first - 2;
    if (i >= 0 && at(i).kind == Kind::Literal) {
      std::string left;
      while (i >= 0 && at(i).kind == Kind::Literal) left = at(i--).text + left;
      text = left + text;
      first = i + 1;
      continue;
    }
    if (Is(t, i, ")") && WrappedLiteral(t, i - 3) >= 0) {
      text = at(i - 1).text + text;
      first = i - 3;
      continue;
    }
    while (i >= 0) {
      if (Is(t, i, ")") || Is(t, i, "]")) i = Matching(t, i, -1) - 1;
      else if (at(i).kind == Kind::Word || Is(t, i, ".") || Is(t, i, "->")) --i;
      else break;
    }
    text = "7" + text;
    first = i + 1;
  }
  Use use{text};
  use.failure = IsFailureMessage(t, first);
  // Compared with, not shown.
  if (Is(t, first - 1, "==") || Is(t, first - 1, "!=") || Is(t, last + 1, "==") || Is(t, last + 1, "!="))
    use.message = false;
  // An argument of a call that searches texts or writes the diagnostic log.
  long open = first - 1;
  for (int depth = 0; open >= 0; --open) {
    if (Is(t, open, ")")) ++depth;
    if (Is(t, open, "(")) {
      if (depth == 0) break;
      --depth;
    }
    if (depth == 0 && (Is(t, open, ";") || Is(t, open, "{"))) {
      open = -1;
      break;
    }
  }
  if (open > 0) {
    const std::string& call = at(open - 1).text;
    for (const char* name : {"WriteLog", "find", "rfind", "starts_with", "compare"})
      if (call == name) use.message = false;
  }
  return use;
}

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(TranslationCatalogue, EveryChineseTextOfTheProgramHasItsEnglish) {
  const std::filesystem::path src = std::filesystem::path(MDFS_SOURCE_DIR) / "src";
  std::ostringstream missing;
  int texts = 0, missing_count = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    const std::string rel = std::filesystem::relative(entry.path(), src).generic_string();
    if (rel.rfind("ui/qt/", 0) == 0) continue;
    const std::vector<Token> tokens = Tokenize(ReadFile(entry.path()));
    for (long k = 0; k < static_cast<long>(tokens.size()); ++k) {
      const Token& tok = tokens[static_cast<std::size_t>(k)];
      if (tok.kind != Kind::Literal || !ContainsCjk(tok.text)) continue;
      const Use use = TextAt(tokens, k);
      if (!use.message) continue;
      bool listed = false;
      for (const NotAMessage& n : kNotMessages)
        if (rel == n.file && use.text.find(n.literal) != std::string::npos) listed = true;
      if (listed) continue;
      ++texts;
      std::string english = Translate(use.failure ? "error," + use.text : use.text, Language::English);
      if (use.failure && ContainsCjk(english)) english = Translate(use.text, Language::English);
      if (ContainsCjk(english)) {
        ++missing_count;
        missing << "  src/" << rel << ":" << tok.line << ": \"" << use.text << "\" -> \"" << english << "\"\n";
      }
    }
  }
  EXPECT_GT(texts, 150) << "the scan of the sources found too few Chinese texts: is MDFS_SOURCE_DIR right?";
  EXPECT_EQ(missing_count, 0) << missing_count
                              << " Chinese texts have no English in po/en.po (each value of a text shows as 7;"
                                 " add an entry, with %s or %d for the values):\n"
                              << missing.str();
}

}  // namespace
}  // namespace mdfs
