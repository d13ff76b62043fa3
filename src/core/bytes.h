// Little-endian field readers over byte spans.
//
// Every structure this program reads (pages, records, boot sectors, MFT records,
// FAT windows, fragment-set records) comes from a disk that may be damaged, so no
// reader ever casts a pointer onto disk bytes. A field is read through these
// helpers, which check that the whole field lies inside the buffer; a field that
// does not fit reads as zero. Callers that must tell "absent" from "zero" test
// InBounds() first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace mdfs {

using ByteSpan = std::span<const std::uint8_t>;
using MutableByteSpan = std::span<std::uint8_t>;

// True when count bytes starting at offset lie wholly inside a buffer of size bytes.
constexpr bool InBounds(std::size_t size, std::size_t offset, std::size_t count) {
  return offset <= size && count <= size - offset;
}
inline bool InBounds(ByteSpan buf, std::size_t offset, std::size_t count) {
  return InBounds(buf.size(), offset, count);
}

inline std::uint8_t le8(ByteSpan buf, std::size_t off) {
  return off < buf.size() ? buf[off] : 0;
}
inline std::uint16_t le16(ByteSpan buf, std::size_t off) {
  if (!InBounds(buf, off, 2)) return 0;
  return static_cast<std::uint16_t>(buf[off] | (buf[off + 1] << 8));
}
inline std::uint32_t le32(ByteSpan buf, std::size_t off) {
  if (!InBounds(buf, off, 4)) return 0;
  return static_cast<std::uint32_t>(buf[off]) | (static_cast<std::uint32_t>(buf[off + 1]) << 8) |
         (static_cast<std::uint32_t>(buf[off + 2]) << 16) |
         (static_cast<std::uint32_t>(buf[off + 3]) << 24);
}
inline std::uint64_t le64(ByteSpan buf, std::size_t off) {
  if (!InBounds(buf, off, 8)) return 0;
  return static_cast<std::uint64_t>(le32(buf, off)) |
         (static_cast<std::uint64_t>(le32(buf, off + 4)) << 32);
}
inline std::int16_t les16(ByteSpan buf, std::size_t off) {
  return static_cast<std::int16_t>(le16(buf, off));
}
inline std::int32_t les32(ByteSpan buf, std::size_t off) {
  return static_cast<std::int32_t>(le32(buf, off));
}
inline std::int64_t les64(ByteSpan buf, std::size_t off) {
  return static_cast<std::int64_t>(le64(buf, off));
}

// Writers for the files this program creates (fragment sets, data files). A write
// that would not fit is not made and reports false.
inline bool put16(MutableByteSpan buf, std::size_t off, std::uint16_t v) {
  if (!InBounds(buf.size(), off, 2)) return false;
  buf[off] = static_cast<std::uint8_t>(v);
  buf[off + 1] = static_cast<std::uint8_t>(v >> 8);
  return true;
}
inline bool put32(MutableByteSpan buf, std::size_t off, std::uint32_t v) {
  if (!InBounds(buf.size(), off, 4)) return false;
  for (int i = 0; i < 4; ++i) buf[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
  return true;
}
inline bool put64(MutableByteSpan buf, std::size_t off, std::uint64_t v) {
  if (!InBounds(buf.size(), off, 8)) return false;
  for (int i = 0; i < 8; ++i) buf[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
  return true;
}

}  // namespace mdfs
