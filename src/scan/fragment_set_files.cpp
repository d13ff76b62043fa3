#include "scan/fragment_set_files.h"

#include <cerrno>
#include <vector>

#include "core/convert.h"
#include "core/text_codec.h"

namespace mdfs {

std::string SetDirectoryOf(std::string_view page_file_path) {
  auto slash = page_file_path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(page_file_path.substr(0, slash + 1));
}

std::string FragmentTablePath(std::string_view set_dir, int file_id) {
  return std::string(set_dir) + "ctlinfo" + std::to_string(file_id);
}
std::string HeadFilePath(std::string_view set_dir, std::int64_t sector) {
  return std::string(set_dir) + "hmdf" + std::to_string(sector);
}
std::string ClusterSizePath(std::string_view set_dir) {
  return std::string(set_dir) + std::string(kClusterSizeFileName);
}
std::string BitmapPath(std::string_view set_dir) {
  return std::string(set_dir) + std::string(kBitmapFileName);
}
std::string SectorBasePath(std::string_view set_dir) {
  return std::string(set_dir) + std::string(kSectorBaseFileName);
}

bool AppendPageRecord(BinaryFile& file, ByteSpan page, std::int32_t sector) {
  if (page.size() < kPageSize) return false;
  std::array<std::uint8_t, kPageRecordSize> rec;
  std::copy(page.begin(), page.begin() + kPageSize, rec.begin());
  put32(rec, kPageSize, static_cast<std::uint32_t>(sector));
  return file.Append(rec);
}

std::int32_t PageRecordSector(ByteSpan record) { return les32(record, kPageSize); }

bool ReadRecordPage(const BinaryFile& file, std::int64_t record, std::size_t record_size, MutableByteSpan page) {
  if (record < 0 || page.size() < kPageSize) return false;
  return file.ReadAt(record * static_cast<std::int64_t>(record_size), page.first(kPageSize)) == kPageSize;
}

void EncodeFragmentRecord(const FragmentRecord& rec, MutableByteSpan out) {
  if (out.size() < kFragmentRecordSize) return;
  put32(out, 0, static_cast<std::uint32_t>(rec.filepos));
  put32(out, 4, static_cast<std::uint32_t>(rec.length));
  put32(out, 8, static_cast<std::uint32_t>(rec.pageid));
  put32(out, 12, static_cast<std::uint32_t>(rec.at));
  std::copy(rec.lead_in.begin(), rec.lead_in.end(), out.begin() + kLeadInOffset);
}

FragmentRecord DecodeFragmentRecord(ByteSpan in) {
  FragmentRecord rec;
  rec.filepos = les32(in, 0);
  rec.length = les32(in, 4);
  rec.pageid = les32(in, 8);
  rec.at = les32(in, 12);
  if (InBounds(in, kLeadInOffset, kLeadInSize)) {
    std::copy(in.begin() + kLeadInOffset, in.begin() + kLeadInOffset + kLeadInSize, rec.lead_in.begin());
  }
  return rec;
}

bool AppendFragmentRecord(BinaryFile& table, const FragmentRecord& rec) {
  std::vector<std::uint8_t> buf(kFragmentRecordSize);
  EncodeFragmentRecord(rec, buf);
  return table.Append(buf);
}

bool RewriteLastFragmentEnd(BinaryFile& table, std::int32_t filepos, std::int32_t length) {
  const std::int64_t size = table.Size();
  if (size < static_cast<std::int64_t>(kFragmentRecordSize)) return false;
  std::array<std::uint8_t, 8> b{};
  put32(b, 0, static_cast<std::uint32_t>(filepos));
  put32(b, 4, static_cast<std::uint32_t>(length));
  return table.WriteAt(size - static_cast<std::int64_t>(kFragmentRecordSize), b);
}

bool WriteClusterSizeFile(const std::string& path, std::int16_t sectors_per_cluster) {
  BinaryFile f = BinaryFile::Create(path);
  if (!f.is_open()) return false;
  std::array<std::uint8_t, 2> b{};
  put16(b, 0, static_cast<std::uint16_t>(sectors_per_cluster));
  return f.Append(b);
}

bool WriteSectorBaseFile(const std::string& path, std::int64_t first_sector) {
  BinaryFile f = BinaryFile::Create(path);
  if (!f.is_open()) return false;
  std::array<std::uint8_t, 8> b{};
  put32(b, 0, static_cast<std::uint32_t>(static_cast<std::uint64_t>(first_sector)));
  put32(b, 4, static_cast<std::uint32_t>(static_cast<std::uint64_t>(first_sector) >> 32));
  return f.Append(b);
}

bool ReadSectorBaseFile(const std::string& path, std::int64_t& first_sector) {
  first_sector = 0;
  BinaryFile f = BinaryFile::OpenRead(path);
  if (!f.is_open()) return errno == ENOENT;
  std::array<std::uint8_t, 8> b{};
  if (f.Size() != 8 || f.ReadAt(0, b) != 8) return false;
  const std::int64_t v = les64(b, 0);
  if (v < 0) return false;
  first_sector = v;
  return true;
}

int FindFileSizeInPages(ByteSpan page, std::int32_t& size) {
  size = 0;
  if (page.size() < kPageSize) return 1;
  const std::int32_t o = les16(page, kPageSize - 2);
  // The size needs four bytes in front of the marker; start where they exist.
  for (std::int32_t i = o < 4 ? 4 : o; i < 8189; ++i) {
    const auto u = static_cast<std::size_t>(i);
    if (page[u] == 0xFF && page[u + 1] == 0xFF && page[u + 2] == 0xFF && page[u + 3] == 0xFF) {
      size = les32(page, u - 4);
      return 0;
    }
  }
  return 1;
}

int ExtractDataFileName(ByteSpan page, std::string& name) {
  name.clear();
  if (page.size() < kPageSize) return 1;
  const std::int32_t o = les16(page, kPageSize - 2);
  auto at = [&](std::int32_t i) -> std::uint8_t {
    return i >= 0 && i < static_cast<std::int32_t>(kPageSize) ? page[static_cast<std::size_t>(i)] : 0;
  };
  std::int32_t i = o < 0 ? 0 : o;
  bool found = false;
  for (; i < 8190; ++i) {
    if (at(i) == '.' && at(i + 1) == 0 && at(i + 3) == 0 && at(i + 5) == 0 && at(i + 7) == 0 &&
        (at(i + 2) == 'm' || at(i + 2) == 'M') && (at(i + 4) == 'd' || at(i + 4) == 'D') &&
        (at(i + 6) == 'f' || at(i + 6) == 'F')) {
      found = true;
      break;
    }
  }
  if (!found) return 1;
  // Backwards in steps of two; the first position not above the row start is the
  // last one tested.
  std::int32_t j = i - 2;
  found = false;
  for (; j >= -2; j -= 2) {
    if (at(j) == 32 && at(j + 1) == 0 && at(j + 2) == 32 && at(j + 3) == 0) {
      found = true;
      break;
    }
    if (j <= o) break;
  }
  if (!found) return 1;
  const std::int32_t begin = j + 4;
  std::int32_t end = i;
  if (end - begin > 2 * 4001) end = begin + 2 * 4001;
  if (end <= begin) {
    name = ".mdf";
    return 0;
  }
  std::string text = Utf16LeToUtf8(page.subspan(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
  name = Trim(text) + ".mdf";
  return 0;
}

}  // namespace mdfs
