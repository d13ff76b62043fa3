#include "core/translation.h"

#include <cstdlib>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/translation_catalogue.h"

namespace mdfs {

namespace {

// One catalogue entry, split at its placeholders:
//   chinese "表%s有%d页无法读取"  -> literals {"表", "有", "页无法读取"}, kinds {'s', 'd'}
//   english "table %s: %d pages..." -> parts {"table ", ": ", " pages..."}, order {0, 1}
struct Pattern {
  std::vector<std::string> literals;  // kinds.size() + 1 pieces
  std::vector<char> kinds;            // 's' any text, 'd' an integer
  std::vector<std::string> parts;     // the English pieces around its arguments
  std::vector<int> order;             // which captured argument follows parts[i]
  std::size_t literal_size = 0;       // how specific the entry is: more fixed text wins
};

struct Catalogue {
  std::unordered_map<std::string, std::string> exact;  // entries without placeholders
  std::vector<Pattern> patterns;
};

// Splits a catalogue text at %s / %d / %N$s / %N$d; %% is a percent sign.
void Split(std::string_view s, std::vector<std::string>& pieces, std::vector<char>& kinds, std::vector<int>* order) {
  pieces.assign(1, std::string());
  int next = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%' || i + 1 >= s.size()) {
      pieces.back() += s[i];
      continue;
    }
    const char c = s[i + 1];
    if (c == '%') {
      pieces.back() += '%';
      ++i;
    } else if (c == 's' || c == 'd') {
      kinds.push_back(c);
      if (order) order->push_back(next++);
      pieces.emplace_back();
      ++i;
    } else if (c >= '1' && c <= '9' && i + 3 < s.size() && s[i + 2] == '$') {
      kinds.push_back(s[i + 3]);
      if (order) order->push_back(c - '1');
      pieces.emplace_back();
      i += 3;
    } else {
      pieces.back() += s[i];
    }
  }
}

const Catalogue& TheCatalogue() {
  static const Catalogue catalogue = [] {
    Catalogue c;
    for (std::size_t i = 0; i < catalogue::kEntryCount; ++i) {
      const catalogue::Entry& e = catalogue::kEntries[i];
      Pattern p;
      Split(e.chinese, p.literals, p.kinds, nullptr);
      std::vector<char> english_kinds;
      Split(e.english, p.parts, english_kinds, &p.order);
      if (p.kinds.empty()) {
        c.exact.emplace(p.literals[0], p.parts[0]);
        continue;
      }
      for (const std::string& l : p.literals) p.literal_size += l.size();
      c.patterns.push_back(std::move(p));
    }
    return c;
  }();
  return catalogue;
}

// Matches text against the pattern from literal k on; each argument takes the
// shortest text that lets the rest match.
bool MatchFrom(const Pattern& p, std::size_t k, std::string_view text, std::vector<std::string_view>& args) {
  const std::string& lit = p.literals[k];
  if (text.substr(0, lit.size()) != lit) return false;
  text.remove_prefix(lit.size());
  if (k == p.kinds.size()) return text.empty();
  if (p.kinds[k] == 'd') {
    // An integer: an optional minus sign and at least one digit.
    const std::size_t sign = (!text.empty() && text[0] == '-') ? 1 : 0;
    std::size_t digits = sign;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    for (std::size_t len = sign + 1; len <= digits; ++len) {
      args.push_back(text.substr(0, len));
      if (MatchFrom(p, k + 1, text.substr(len), args)) return true;
      args.pop_back();
    }
    return false;
  }
  for (std::size_t len = 0; len <= text.size(); ++len) {
    args.push_back(text.substr(0, len));
    if (MatchFrom(p, k + 1, text.substr(len), args)) return true;
    args.pop_back();
  }
  return false;
}

std::optional<std::string> Whole(std::string_view text, int depth);

// An argument of a matched text: itself a catalogue text (a message inside a
// message), a list of them separated by "; " (the items of an incomplete result),
// or data (a name, a path, a number) that stays as it is.
std::string TranslateArgument(std::string_view arg, int depth) {
  if (!ContainsCjk(arg) || depth > 4) return std::string(arg);
  // A list whose every item is a catalogue text is taken item by item first: as a
  // whole it could pass for one text whose argument swallows the items before it
  // ("表A有1页无法读取; 表A有2个值不完整" read as "表%s有%d个值不完整").
  const bool list = arg.find("; ") != std::string_view::npos;
  std::string out;
  bool every_item = true;
  if (list) {
    std::size_t start = 0;
    while (true) {
      const std::size_t end = arg.find("; ", start);
      const std::string_view item = arg.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      auto t = Whole(item, depth + 1);
      every_item &= t.has_value();
      out += t ? *t : std::string(item);
      if (end == std::string_view::npos) break;
      out += "; ";
      start = end + 2;
    }
    if (every_item) return out;
  }
  if (auto t = Whole(arg, depth + 1)) return *t;
  return list ? out : std::string(arg);
}

// The English of a text that is a catalogue text as a whole, or nothing.
std::optional<std::string> Whole(std::string_view text, int depth) {
  const Catalogue& c = TheCatalogue();
  if (auto it = c.exact.find(std::string(text)); it != c.exact.end()) return it->second;
  const Pattern* best = nullptr;
  std::vector<std::string_view> best_args;
  std::vector<std::string_view> args;
  for (const Pattern& p : c.patterns) {
    if (best && p.literal_size <= best->literal_size) continue;
    if (text.substr(0, p.literals[0].size()) != p.literals[0]) continue;
    args.clear();
    if (MatchFrom(p, 0, text, args)) {
      best = &p;
      best_args = args;
    }
  }
  if (!best) return std::nullopt;
  std::string out = best->parts[0];
  for (std::size_t i = 0; i < best->order.size(); ++i) {
    const auto n = static_cast<std::size_t>(best->order[i]);
    if (n < best_args.size()) out += TranslateArgument(best_args[n], depth);
    out += best->parts[i + 1];
  }
  return out;
}

std::string TranslateLine(std::string_view line) {
  if (!ContainsCjk(line)) return std::string(line);
  if (auto t = Whole(line, 0)) return *t;
  // A known head with a tail added (a path, the system's reason): the head in
  // English, the tail as it is. The longest head wins.
  std::string_view best;
  const std::string* english = nullptr;
  for (const auto& [chinese, en] : TheCatalogue().exact) {
    if (chinese.size() > best.size() && line.substr(0, chinese.size()) == chinese) {
      best = chinese;
      english = &en;
    }
  }
  if (!english) return std::string(line);
  return *english + std::string(line.substr(best.size()));
}

}  // namespace

bool ContainsCjk(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    const auto cont = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(text[i + k]) & 0x3Fu); };
    if (b >= 0xE0 && b < 0xF0 && i + 2 < text.size()) {
      // Three-byte forms: CJK radicals, punctuation, kana, ideographs, full-width forms.
      const unsigned cp = ((b & 0x0Fu) << 12) | (cont(1) << 6) | cont(2);
      if ((cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
          (cp >= 0xFF00 && cp <= 0xFFEF))
        return true;
      i += 2;
    } else if (b >= 0xF0 && b < 0xF8 && i + 3 < text.size()) {
      // Four-byte forms: the ideograph extension planes (U+20000 to U+3FFFF).
      const unsigned cp = ((b & 0x07u) << 18) | (cont(1) << 12);
      if (cp >= 0x20000 && cp < 0x40000) return true;
      i += 3;
    }
  }
  return false;
}

Language LanguageOfLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    const std::string_view locale(value);
    std::string_view chosen = locale;
    // As gettext: LANGUAGE, a list of languages, counts only under a real locale.
    if (locale != "C" && locale != "POSIX" && locale.substr(0, 2) != "C.") {
      if (const char* list = std::getenv("LANGUAGE"); list && *list) chosen = list;
    }
    return chosen.substr(0, 2) == "zh" ? Language::Chinese : Language::English;
  }
  return Language::English;
}

std::string Translate(std::string_view text, Language language) {
  if (language == Language::Chinese || !ContainsCjk(text)) return std::string(text);
  if (auto t = Whole(text, 0)) return *t;  // a catalogue text of several lines
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    out += TranslateLine(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

std::size_t CatalogueSize() { return catalogue::kEntryCount; }

}  // namespace mdfs
