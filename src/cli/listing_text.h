// Names from a damaged or hostile catalogue printed one to a line: a name holding
// a line break, a tab or another control character must not split or shift the
// listing, so such a name is shown quoted with its control characters escaped
// ("a\nb", "\x1b[2J"); every other name is shown as it is.
#pragma once

#include <cstdio>
#include <string>

namespace mdfs::cli {

inline std::string ListingText(const std::string& name) {
  bool plain = true;
  for (unsigned char c : name) plain = plain && c >= 0x20 && c != 0x7F;
  if (plain) return name;
  std::string out = "\"";
  for (unsigned char c : name) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          out += hex;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

}  // namespace mdfs::cli
