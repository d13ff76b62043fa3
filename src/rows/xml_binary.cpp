/*
 * Turns a binary xml value into XML text by walking its tokens after the five header bytes. Name
 * and qualified-name definitions fill two tables as they arrive, and element, attribute, text and
 * comment tokens refer back to them by index. The state shared while writing is tag_open (a start
 * tag still waiting for its '>'), in_attribute (an attribute value whose quote is still open) and
 * the stack of open element names. The text is built in a local buffer and appended to out only
 * after every token has parsed and every element has closed; any failure returns false and leaves
 * out unchanged.
 */
#include "rows/xml_binary.h"

#include <vector>

#include "core/text_codec.h"

namespace mdfs {

namespace {

class Tokens {
 public:
  explicit Tokens(ByteSpan b) : b_(b) {}
  bool Done() const { return at_ >= b_.size(); }
  bool Byte(std::uint8_t& v) {
    if (at_ >= b_.size()) return false;
    v = b_[at_++];
    return true;
  }
  // At most five bytes are read, with shifts 0 to 28; a fifth byte that still has its high bit set
  // fails. For example, 85 01 gives 5 | 1 << 7 = 133.
  bool Mb32(std::uint32_t& v) {
    v = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      std::uint8_t x;
      if (!Byte(x)) return false;
      v |= static_cast<std::uint32_t>(x & 0x7F) << shift;
      if (!(x & 0x80)) return true;
    }
    return false;
  }
  // n UTF-16 code units as UTF-8.
  bool Chars(std::string& out) {
    std::uint32_t n;
    // n counts UTF-16 code units of two bytes each, and the bounds check comes before the subspan
    // is taken.
    if (!Mb32(n) || !InBounds(b_.size(), at_, 2 * static_cast<std::size_t>(n))) return false;
    AppendUtf16Le(out, b_.subspan(at_, 2 * static_cast<std::size_t>(n)));
    at_ += 2 * static_cast<std::size_t>(n);
    return true;
  }

 private:
  ByteSpan b_;
  std::size_t at_ = 0;
};

// Double quotes are escaped only inside attribute values.
void Escape(std::string& out, const std::string& text, bool attribute) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (attribute) {
          out += "&quot;";
          break;
        }
        [[fallthrough]];
      default: out.push_back(c);
    }
  }
}

struct QName {
  // Both fields are indexes into the name table; a prefix of 0 means the name has no prefix.
  std::uint32_t prefix = 0, local = 0;
};

}  // namespace

bool AppendBinaryXmlText(std::string& out, ByteSpan value) {
  if (value.size() < 5 || value[0] != 0xDF || value[1] != 0xFF || (value[2] != 1 && value[2] != 2) ||
      value[3] != 0xB0 || value[4] != 0x04)
    return false;
  Tokens t(value.subspan(5));
  std::vector<std::string> names(1);  // index 0: no name
  std::vector<QName> qnames(1);
  std::vector<std::string> open;       // element names, innermost last
  std::string text;
  bool tag_open = false, in_attribute = false;
  auto qname_text = [&](std::uint32_t q, std::string& s) {
    // Fails on index 0, on a qualified name that has not been defined yet, and on name indexes
    // beyond the table.
    if (q == 0 || q >= qnames.size() || qnames[q].local >= names.size() || qnames[q].prefix >= names.size()) return false;
    s = qnames[q].prefix ? names[qnames[q].prefix] + ":" + names[qnames[q].local] : names[qnames[q].local];
    return true;
  };
  auto close_tag = [&]() {
    if (in_attribute) {
      text += '"';
      in_attribute = false;
    }
    if (tag_open) text += '>';
    tag_open = false;
  };
  while (!t.Done()) {
    std::uint8_t token;
    // This read cannot fail, because Done was false.
    t.Byte(token);
    switch (token) {
      case 0xF0: {
        std::string name;
        if (!t.Chars(name)) return false;
        names.push_back(std::move(name));
        break;
      }
      case 0xEF: {
        std::uint32_t ns, prefix, local;
        if (!t.Mb32(ns) || !t.Mb32(prefix) || !t.Mb32(local)) return false;
        // The namespace number is read but not kept.
        qnames.push_back({prefix, local});
        break;
      }
      case 0xF8: {
        std::uint32_t q;
        std::string name;
        if (!t.Mb32(q) || !qname_text(q, name)) return false;
        close_tag();
        text += '<';
        text += name;
        open.push_back(name);
        tag_open = true;
        break;
      }
      case 0xF6: {
        std::uint32_t q;
        std::string name;
        if (!t.Mb32(q) || !qname_text(q, name) || !tag_open) return false;
        // A new attribute first closes the quote of the previous attribute's value.
        if (in_attribute) text += '"';
        text += ' ';
        text += name;
        text += "=\"";
        in_attribute = true;
        break;
      }
      case 0xF5:
        if (!tag_open) return false;
        close_tag();
        break;
      case 0xF7:
        if (open.empty()) return false;
        if (in_attribute) {
          text += '"';
          in_attribute = false;
        }
        // An element with nothing after its start tag is written as "<a/>"; one with content is
        // closed with "</a>".
        if (tag_open) {
          text += "/>";
          tag_open = false;
        } else {
          text += "</" + open.back() + ">";
        }
        open.pop_back();
        break;
      case 0x11: {
        std::string s;
        if (!t.Chars(s)) return false;
        // Text inside an attribute stays in its value; anywhere else it first closes the pending
        // start tag.
        if (!in_attribute) close_tag();
        Escape(text, s, in_attribute);
        break;
      }
      case 0xFB: {
        std::string s;
        if (!t.Chars(s)) return false;
        close_tag();
        text += "<!--" + s + "-->";
        break;
      }
      default:
        return false;
    }
  }
  // Elements still open at the end make the whole value fail.
  if (!open.empty()) return false;
  out += text;
  return true;
}

}  // namespace mdfs
