// po2cpp: reads a gettext catalogue (po/en.po), checks it and writes it as a C++
// table of {msgid, msgstr} pairs.
//
//   po2cpp CATALOGUE.po OUTPUT.cpp
//
// A catalogue the program could mistranslate from is refused (exit 1, the file and
// line named on stderr), so a damaged catalogue fails the build instead of showing
// the operator a wrong text: a syntax error, an unknown escape, a msgid given
// twice, an entry without English text, a fuzzy entry, plural forms or contexts
// (unused here), and a msgstr whose placeholders do not match its msgid's.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Entry {
  std::string id;
  std::string str;
  int line = 0;
  bool has_id = false;
  bool has_str = false;
  bool fuzzy = false;
};

struct Failure {
  int line;
  std::string what;
};

// The text of a quoted .po string starting at s[pos] == '"'; pos ends past the quote.
std::string Unquote(const std::string& s, std::size_t& pos, int line) {
  std::string out;
  ++pos;
  while (pos < s.size() && s[pos] != '"') {
    char c = s[pos++];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (pos >= s.size()) throw Failure{line, "a backslash ends the line"};
    switch (s[pos++]) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      default: throw Failure{line, "unknown escape \\" + std::string(1, s[pos - 1])};
    }
  }
  if (pos >= s.size()) throw Failure{line, "unterminated string"};
  ++pos;
  while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\r')) ++pos;
  if (pos != s.size()) throw Failure{line, "text after the closing quote"};
  return out;
}

// The placeholders of a text in argument order: 's' or 'd' per argument. A msgid
// uses %s and %d in order; a msgstr may reorder them as %N$s / %N$d.
std::vector<char> Placeholders(const std::string& s, bool positional_allowed, int line) {
  std::map<int, char> positional;
  std::vector<char> plain;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    if (i + 1 >= s.size()) throw Failure{line, "a lone % ends the text (write %% for a percent sign)"};
    char c = s[++i];
    if (c == '%') continue;
    if (c == 's' || c == 'd') {
      plain.push_back(c);
      continue;
    }
    if (positional_allowed && c >= '1' && c <= '9' && i + 2 < s.size() && s[i + 1] == '$' &&
        (s[i + 2] == 's' || s[i + 2] == 'd')) {
      if (!positional.emplace(c - '0', s[i + 2]).second) throw Failure{line, "argument %" + std::string(1, c) + "$ used twice"};
      i += 2;
      continue;
    }
    throw Failure{line, "unknown placeholder %" + std::string(1, c) + " (only %s, %d and %% are known)"};
  }
  if (!positional.empty()) {
    if (!plain.empty()) throw Failure{line, "plain and numbered placeholders mixed"};
    std::vector<char> ordered;
    for (const auto& [n, type] : positional) {
      if (n != static_cast<int>(ordered.size()) + 1) throw Failure{line, "numbered placeholders skip an argument"};
      ordered.push_back(type);
    }
    return ordered;
  }
  return plain;
}

std::vector<Entry> Parse(std::istream& in) {
  std::vector<Entry> entries;
  Entry cur;
  std::string* target = nullptr;  // the string that a continuation line extends
  bool next_fuzzy = false;
  int line_no = 0;
  auto finish = [&](int line) {
    if (!cur.has_id && !cur.has_str) return;
    if (!cur.has_id) throw Failure{cur.line, "msgstr without msgid"};
    if (!cur.has_str) throw Failure{cur.line, "msgid without msgstr"};
    entries.push_back(cur);
    cur = Entry{};
    target = nullptr;
  };
  std::string line;
  while (std::getline(in, line)) {
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) {
      finish(line_no);
      continue;
    }
    if (line[start] == '#') {
      if (line.compare(start, 2, "#,") == 0 && line.find("fuzzy", start) != std::string::npos) next_fuzzy = true;
      if (line.compare(start, 2, "#~") == 0) throw Failure{line_no, "obsolete entry (#~): remove it"};
      continue;
    }
    if (line[start] == '"') {
      if (!target) throw Failure{line_no, "a string line outside msgid/msgstr"};
      std::size_t pos = start;
      *target += Unquote(line, pos, line_no);
      continue;
    }
    std::size_t key_end = line.find_first_of(" \t", start);
    const std::string key = line.substr(start, key_end == std::string::npos ? std::string::npos : key_end - start);
    std::size_t pos = key_end == std::string::npos ? line.size() : line.find_first_not_of(" \t", key_end);
    if (pos == std::string::npos || pos >= line.size() || line[pos] != '"') throw Failure{line_no, "expected a quoted string after " + key};
    if (key == "msgid") {
      finish(line_no);
      cur.line = line_no;
      cur.has_id = true;
      cur.fuzzy = next_fuzzy;
      next_fuzzy = false;
      cur.id = Unquote(line, pos, line_no);
      target = &cur.id;
    } else if (key == "msgstr") {
      if (!cur.has_id || cur.has_str) throw Failure{line_no, "msgstr without its msgid"};
      cur.has_str = true;
      cur.str = Unquote(line, pos, line_no);
      target = &cur.str;
    } else if (key == "msgctxt" || key == "msgid_plural" || key.rfind("msgstr[", 0) == 0) {
      throw Failure{line_no, key + " is not used by this catalogue"};
    } else {
      throw Failure{line_no, "unknown keyword " + key};
    }
  }
  finish(line_no);
  return entries;
}

std::string CppString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: po2cpp CATALOGUE.po OUTPUT.cpp\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << argv[1] << ": cannot open\n";
    return 1;
  }
  std::vector<Entry> entries;
  try {
    entries = Parse(in);
    std::set<std::string> seen;
    for (const Entry& e : entries) {
      if (e.id.empty()) continue;  // the header entry
      if (e.fuzzy) throw Failure{e.line, "fuzzy entry: check the English and remove the fuzzy flag"};
      if (e.str.empty()) throw Failure{e.line, "no English text for this msgid"};
      if (!seen.insert(e.id).second) throw Failure{e.line, "msgid given twice"};
      if (Placeholders(e.id, false, e.line) != Placeholders(e.str, true, e.line))
        throw Failure{e.line, "msgstr's placeholders differ from msgid's"};
    }
    if (seen.empty()) throw Failure{0, "no entries"};
  } catch (const Failure& f) {
    std::cerr << argv[1] << ":" << f.line << ": " << f.what << '\n';
    return 1;
  }
  std::ostringstream out;
  out << "// Generated by tools/po2cpp from po/en.po at build time; edit the catalogue, not this file.\n"
      << "#include \"core/translation_catalogue.h\"\n\nnamespace mdfs::catalogue {\n\nconst Entry kEntries[] = {\n";
  std::size_t n = 0;
  for (const Entry& e : entries) {
    if (e.id.empty()) continue;
    out << "    {" << CppString(e.id) << ", " << CppString(e.str) << "},\n";
    ++n;
  }
  out << "};\n\nconst std::size_t kEntryCount = " << n << ";\n\n}  // namespace mdfs::catalogue\n";
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file << out.str();
  if (!file.flush()) {
    std::cerr << argv[2] << ": cannot write\n";
    return 1;
  }
  return 0;
}
