// Single-byte and multi-byte text of char/varchar/text columns, decoded from the
// database's code page to UTF-8 for the grid and for exported files.
//
// The code page is a setting (the command line's --codepage, a window setting),
// CP936 unless chosen otherwise. Plain ASCII is copied straight through; anything
// else goes through iconv. Decoding follows Windows: a byte a single-byte Windows
// code page leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D in 1252) becomes the C1
// control of the same value (U+0081 ...), as SQL Server shows it; any other sequence
// the code page cannot map (a lone GBK lead byte) becomes U+FFFD, so a damaged value
// never stops a row or cuts it short.
#pragma once

#include <iconv.h>

#include <string>

#include "core/bytes.h"

namespace mdfs {

inline constexpr const char* kDefaultCodePage = "CP936";

class CodePageDecoder {
 public:
  explicit CodePageDecoder(const std::string& code_page = kDefaultCodePage);
  ~CodePageDecoder();
  CodePageDecoder(const CodePageDecoder&) = delete;
  CodePageDecoder& operator=(const CodePageDecoder&) = delete;

  // False when the system knows no such code page (text is then taken as Latin-1).
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  const std::string& code_page() const { return code_page_; }
  // Switches to another code page; false (keeping the current one) when unknown.
  bool SetCodePage(const std::string& code_page);

  // The operator chose this code page for every column (--codepage, a window setting):
  // it also wins over the collation a sql_variant value carries.
  bool chosen_by_operator() const { return chosen_by_operator_; }
  void set_chosen_by_operator(bool chosen) { chosen_by_operator_ = chosen; }

  // Appends the UTF-8 form of the bytes to out.
  void Append(std::string& out, ByteSpan bytes) const;

 private:
  std::string code_page_;
  bool single_byte_windows_ = false;
  bool chosen_by_operator_ = false;
  iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
};

}  // namespace mdfs
