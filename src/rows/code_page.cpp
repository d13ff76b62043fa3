#include "rows/code_page.h"

#include <cctype>
#include <cerrno>
#include <cstdint>

#include "core/text_codec.h"

namespace mdfs {

namespace {
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// CP874, CP1250 ... CP1258 (also spelled WINDOWS-125x): one byte per character.
bool IsSingleByteWindowsCodePage(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (name.starts_with("WINDOWS-")) name = "CP" + name.substr(8);
  return name == "CP874" || (name.size() == 6 && name.starts_with("CP125") && name[5] >= '0' && name[5] <= '8');
}
}  // namespace

CodePageDecoder::CodePageDecoder(const std::string& code_page) {
  if (!SetCodePage(code_page)) code_page_ = code_page;
}

CodePageDecoder::~CodePageDecoder() {
  if (cd_ != kNoConverter) iconv_close(cd_);
}

bool CodePageDecoder::SetCodePage(const std::string& code_page) {
  iconv_t cd = iconv_open("UTF-8", code_page.c_str());
  if (cd == kNoConverter) return false;
  if (cd_ != kNoConverter) iconv_close(cd_);
  cd_ = cd;
  code_page_ = code_page;
  single_byte_windows_ = IsSingleByteWindowsCodePage(code_page);
  return true;
}

void CodePageDecoder::Append(std::string& out, ByteSpan bytes) const {
  std::size_t i = 0;
  while (i < bytes.size() && bytes[i] < 0x80) ++i;
  out.append(reinterpret_cast<const char*>(bytes.data()), i);
  if (i == bytes.size()) return;
  if (cd_ == kNoConverter) {
    for (; i < bytes.size(); ++i) AppendUtf8(out, bytes[i]);
    return;
  }
  iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data() + i));
  std::size_t in_left = bytes.size() - i;
  char buffer[1024];
  // Code pages with combining marks (1255, 1258) hold a letter back in case a mark
  // follows: a bad byte or the end of the value lets it out first.
  auto flush = [&] {
    char* o = buffer;
    std::size_t o_left = sizeof buffer;
    iconv(cd_, nullptr, nullptr, &o, &o_left);
    out.append(buffer, static_cast<std::size_t>(o - buffer));
  };
  while (in_left > 0) {
    char* o = buffer;
    std::size_t o_left = sizeof buffer;
    const std::size_t r = iconv(cd_, &in, &in_left, &o, &o_left);
    out.append(buffer, static_cast<std::size_t>(o - buffer));
    if (r == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) continue;
      // An unmappable or cut-off sequence: show one replacement and go on after its
      // first byte; an unassigned byte of a single-byte Windows code page keeps its value.
      flush();
      const auto byte = static_cast<std::uint8_t>(*in);
      AppendUtf8(out, single_byte_windows_ && byte >= 0x80 ? char32_t{byte} : char32_t{0xFFFD});
      ++in;
      --in_left;
    }
  }
  flush();
}

}  // namespace mdfs
