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

std::int64_t HeadFileSector(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (!name.starts_with("hmdf")) return 0;
  name.remove_prefix(4);
  std::int64_t sector = 0;
  for (char c : name) {
    if (c < '0' || c > '9' || sector > (std::int64_t{1} << 50)) return 0;
    sector = sector * 10 + (c - '0');
  }
  return sector;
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
  std::int32_t o = les16(page, kPageSize - 2);
  // The slot array lies in the page's last sector: on a head whose tail is another
  // cluster's bytes it points nowhere, and the record is looked for where records
  // start, after the header, below the free-space pointer the header still gives.
  const std::int32_t free_data = les16(page, header::kFreeData);
  if (o < static_cast<std::int32_t>(kPageHeaderSize) || o >= free_data) o = static_cast<std::int32_t>(kPageHeaderSize);
  // The size needs four bytes in front of the marker; start where they exist.
  for (std::int32_t i = o; i < 8189; ++i) {
    const auto u = static_cast<std::size_t>(i);
    if (page[u] == 0xFF && page[u + 1] == 0xFF && page[u + 2] == 0xFF && page[u + 3] == 0xFF) {
      size = les32(page, u - 4);
      return 0;
    }
  }
  return 1;
}

namespace {

constexpr std::size_t kFileRowPhysicalName = 266;
constexpr std::size_t kFileRowNameBytes = 520;
constexpr std::size_t kFileRowFixedEnd = kFileRowPhysicalName + kFileRowNameBytes;  // 786
constexpr std::size_t kBootPageDatabaseName = 148;
constexpr std::size_t kBootPageDatabaseNameBytes = 256;

bool EndsWithMdf(const std::string& s) {
  if (s.size() < 4) return false;
  const std::string_view e(s.data() + s.size() - 4, 4);
  return e[0] == '.' && (e[1] == 'm' || e[1] == 'M') && (e[2] == 'd' || e[2] == 'D') && (e[3] == 'f' || e[3] == 'F');
}

// The physical name of the row in slot 0 read by the row's layout; empty when the
// row does not have it (another record type, a short fixed part, damage).
std::string PhysicalNameByLayout(ByteSpan page) {
  const std::size_t o = le16(page, kPageSize - 2);
  if (o < kPageHeaderSize || !InBounds(page.size(), o, kFileRowFixedEnd)) return {};
  if (((page[o] >> 1) & 7) != 0) return {};  // not a primary record
  if (le16(page, o + 2) < kFileRowFixedEnd) return {};
  if (le16(page, o + 8) != 1) return {};  // the row of the primary data file has file id 1
  std::string name = Trim(Utf16LeToUtf8(page.subspan(o + kFileRowPhysicalName, kFileRowNameBytes)));
  if (name.find("\xEF\xBF\xBD") != std::string::npos) return {};  // U+FFFD: not a name
  if (EndsWithMdf(name)) name.replace(name.size() - 4, 4, ".mdf");
  if (name == ".mdf") return {};
  return name;
}

// The search for rows the layout does not describe: ".mdf" forward from the row
// start, then two blanks backwards.
int SearchDataFileName(ByteSpan page, std::string& name) {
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

}  // namespace

int ExtractDataFileName(ByteSpan page, std::string& name) {
  name.clear();
  if (page.size() < kPageSize) return 1;
  name = PhysicalNameByLayout(page);
  if (!name.empty()) return 0;
  return SearchDataFileName(page, name);
}

std::string DatabaseNameOnBootPage(ByteSpan boot_page) {
  if (!InBounds(boot_page.size(), kBootPageDatabaseName, kBootPageDatabaseNameBytes)) return {};
  // The name is padded with blanks, in some versions with the byte 0x20 in both
  // halves of a code unit (U+2020): the name ends at the first such unit.
  std::size_t n = 0;
  while (n < kBootPageDatabaseNameBytes) {
    const std::uint16_t u = le16(boot_page, kBootPageDatabaseName + n);
    if (u == 0 || u == 0x2020) break;
    n += 2;
  }
  return Trim(Utf16LeToUtf8(boot_page.subspan(kBootPageDatabaseName, n)));
}

std::string SubstituteDataFileName(ByteSpan boot_page, std::int64_t n) {
  std::string db = boot_page.size() > 1 && boot_page[header::kType] == page_type::kBoot ? DatabaseNameOnBootPage(boot_page) : std::string();
  // A database attached by its path carries the path as its name: keep the last part.
  if (const std::size_t slash = db.find_last_of("/\\"); slash != std::string::npos) db.erase(0, slash + 1);
  // Only characters a file name can hold: a damaged page may give anything.
  for (char& c : db)
    if (c == ':' || c == '*' || c == '?' || static_cast<unsigned char>(c) < 32) c = '_';
  if (!db.empty()) return EndsWithMdf(db) ? db : db + ".mdf";
  return "datafile" + std::to_string(n) + ".mdf";
}

}  // namespace mdfs
