#include "scan/vmdk_descriptor.h"

#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/binary_file.h"
#include "scan/container_media.h"
#include "scan/vmdk_sparse_header.h"

namespace mdfs {
namespace {

constexpr std::size_t kSectorBytes = 512;
constexpr std::string_view kSignature = "# Disk DescriptorFile";
constexpr std::string_view kExtentSection = "# Extent description";
constexpr std::string_view kDiskDatabaseSection = "# The Disk Data Base";
constexpr std::string_view kChangeTrackingSection = "# Change Tracking File";
// The largest disk the extents may add up to, in sectors (see kMaxMediaBytes).
constexpr std::uint64_t kMaxDiskSectors = static_cast<std::uint64_t>(kMaxMediaBytes) / kSectorBytes;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Headings compare without regard to case, as the library reads them: VirtualBox
// writes "# The disk Data Base".
bool SameHeading(std::string_view line, std::string_view heading) {
  if (line.size() != heading.size()) return false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(line[i]) != lower(heading[i])) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The next blank-separated word of s, removed from s.
std::string_view NextWord(std::string_view& s) {
  s = Trim(s);
  std::size_t end = 0;
  while (end < s.size() && !IsBlank(s[end])) ++end;
  const std::string_view word = s.substr(0, end);
  s.remove_prefix(end);
  return word;
}

// A decimal number without sign; false when s is empty, holds another character or
// exceeds limit.
bool ParseDecimal(std::string_view s, std::uint64_t limit, std::uint64_t& value) {
  if (s.empty()) return false;
  value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// The byte value of a control character, for messages ("0x09").
std::string Hex(unsigned char c) {
  static const char digits[] = "0123456789abcdef";
  return std::string("0x") + digits[c >> 4] + digits[c & 15];
}

// Why an extent file name cannot be handed to the library, or "" when it can. The
// library opens the name beside the descriptor after cutting it at its last '/',
// and computes the remaining length wrongly: any folder part makes it read past
// the end of the name. Backslashes count as separators too: a descriptor written
// on Windows uses them.
std::string RefusedExtentName(std::string_view name) {
  if (name.empty()) return "extent file name is empty";
  for (const char c : name) {
    if (IsControl(static_cast<unsigned char>(c))) {
      return "extent file name holds a control character (" + Hex(static_cast<unsigned char>(c)) + ")";
    }
    if (c == '"' || c == '\'') return "extent file name holds a quote";
  }
  const std::string shown(name);
  if (IsSeparator(name.back())) return "extent file name ends in a slash (" + shown + ")";
  const bool drive = name.size() >= 2 && name[1] == ':' &&
                     ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  if (IsSeparator(name.front()) || drive) return "extent file name is an absolute path (" + shown + ")";
  std::size_t start = 0;
  bool folder = false;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !IsSeparator(name[i])) continue;
    if (name.substr(start, i - start) == "..") {
      return "extent file name climbs out of the descriptor's folder (" + shown + ")";
    }
    folder = folder || i < name.size();
    start = i + 1;
  }
  if (folder) return "extent file name lies in another folder (" + shown + "); extent files are read beside the descriptor";
  return "";
}

bool ParseAccess(std::string_view word, VmdkExtent::Access& access) {
  if (word == "RW") access = VmdkExtent::Access::ReadWrite;
  else if (word == "RDONLY") access = VmdkExtent::Access::ReadOnly;
  else if (word == "NOACCESS") access = VmdkExtent::Access::NoAccess;
  else return false;
  return true;
}

bool ParseType(std::string_view word, VmdkExtent::Type& type) {
  using T = VmdkExtent::Type;
  if (word == "FLAT") type = T::Flat;
  else if (word == "VMFS") type = T::Vmfs;
  else if (word == "SPARSE") type = T::Sparse;
  else if (word == "VMFSSPARSE") type = T::VmfsSparse;
  else if (word == "ZERO") type = T::Zero;
  else if (word == "VMFSRAW") type = T::VmfsRaw;
  else if (word == "VMFSRDM") type = T::VmfsRdm;
  else return false;
  return true;
}

// One extent line (its access word already recognised): "" and extent set, or the
// reason it is refused.
std::string ParseExtentLine(std::string_view line, VmdkExtent& extent) {
  std::string_view rest = line;
  ParseAccess(NextWord(rest), extent.access);
  const std::string_view sectors = NextWord(rest);
  if (!ParseDecimal(sectors, kMaxDiskSectors, extent.sectors)) {
    return sectors.empty() ? "extent line without a size" : "extent size is not a number of sectors up to 2^47 (" + std::string(sectors) + ")";
  }
  const std::string_view type = NextWord(rest);
  if (!ParseType(type, extent.type)) {
    return type.empty() ? "extent line without a type" : "unknown extent type (" + std::string(type) + ")";
  }
  if (extent.type == VmdkExtent::Type::VmfsRaw || extent.type == VmdkExtent::Type::VmfsRdm) {
    return "the extent maps a raw device, whose data is not in a file";
  }
  rest = Trim(rest);
  if (rest.empty()) {
    if (extent.type != VmdkExtent::Type::Zero) return "extent line without a file name";
  } else {
    // The name runs from the opening quote to the last quote of the line, as the
    // library reads it: a quote inside is refused with the name.
    if (rest.front() != '"' && rest.front() != '\'') return "extent file name is not in quotes";
    const std::size_t close = rest.find_last_of("\"'");
    if (close == 0) return "extent file name has no closing quote";
    const std::string_view name = rest.substr(1, close - 1);
    const std::string refused = RefusedExtentName(name);
    if (!refused.empty()) return refused;
    extent.file_name = std::string(name);
    rest.remove_prefix(close + 1);
    const std::string_view offset = NextWord(rest);
    if (!offset.empty() && !ParseDecimal(offset, kMaxDiskSectors, extent.offset)) {
      return "extent offset is not a number of sectors up to 2^47 (" + std::string(offset) + ")";
    }
    if (!Trim(rest).empty()) return "extent line has more fields than access, size, type, file and offset";
  }
  if (extent.sectors == 0) return "extent of 0 sectors";
  return "";
}

// Why a line is not text, or "": a control character other than the tab.
std::string NotText(std::string_view line) {
  for (const char c : line) {
    if (IsControl(static_cast<unsigned char>(c)) && c != '\t') {
      return "holds a control character (" + Hex(static_cast<unsigned char>(c)) + "): not a text descriptor";
    }
  }
  return "";
}

// The value of a setting without its quotes.
std::string Unquoted(std::string_view value) {
  value = Trim(value);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return std::string(value);
}

Error LineRefused(const std::string& name, int line, std::size_t offset, const std::string& reason) {
  return Error{name + ": descriptor line " + std::to_string(line) + ": " + reason, static_cast<std::int64_t>(offset)};
}

// Why the file beside the descriptor at path cannot hold the extent, or "". A ZERO
// extent reads as zeros: the library opens no file for it.
std::string RefusedExtentFile(const std::string& path, const VmdkExtent& extent) {
  if (extent.type == VmdkExtent::Type::Zero) return "";
  const std::string file = FileBesideContainer(path, extent.file_name);
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(file, ec);
  if (ec || !std::filesystem::exists(status)) return "extent file " + extent.file_name + " is missing (looked for " + file + ")";
  if (!std::filesystem::is_regular_file(status)) return "extent file " + extent.file_name + " is not a regular file";
  const std::uintmax_t bytes = std::filesystem::file_size(file, ec);
  if (ec) return "cannot find the size of extent file " + extent.file_name;
  if (extent.type == VmdkExtent::Type::Sparse) {
    std::uint8_t head[kVmdkSparseHeaderBytes] = {};
    const BinaryFile sparse = BinaryFile::OpenRead(file);
    const Result<std::optional<VmdkSparseHeader>> header = ParseVmdkSparseHeader(ByteSpan(head, sparse.ReadAt(0, head)));
    if (!header) return "extent file " + extent.file_name + ": " + header.error().message;
    if (!header.value()) return "";  // not a KDMV extent: the library judges it
    const std::string refused = VmdkGrainDirectoryRefused(file, *header.value(), bytes);
    return refused.empty() ? "" : "extent file " + extent.file_name + ": " + refused;
  }
  if (extent.type != VmdkExtent::Type::Flat && extent.type != VmdkExtent::Type::Vmfs) return "";
  const std::uint64_t held = static_cast<std::uint64_t>(bytes) / kSectorBytes;
  if (extent.offset > held || extent.sectors > held - extent.offset) {
    return "extent of " + std::to_string(extent.sectors) + " sectors at sector " + std::to_string(extent.offset) +
           " reaches past the end of " + extent.file_name + " (" + std::to_string(held) + " sectors)";
  }
  return "";
}

}  // namespace

Result<VmdkDescriptor> ParseVmdkDescriptor(ByteSpan bytes, const std::string& name) {
  if (bytes.size() > kMaxVmdkDescriptorBytes) {
    return Error{name + ": descriptor of " + std::to_string(bytes.size()) + " bytes, larger than any descriptor (" +
                 std::to_string(kMaxVmdkDescriptorBytes) + ")", 0};
  }
  // The text ends at the first NUL; only NUL padding may follow it.
  std::size_t text_end = 0;
  while (text_end < bytes.size() && bytes[text_end] != 0) ++text_end;
  for (std::size_t i = text_end; i < bytes.size(); ++i) {
    if (bytes[i] != 0) {
      return Error{name + ": descriptor holds binary data after its text (byte " + std::to_string(i) + "): not a text descriptor",
                   static_cast<std::int64_t>(i)};
    }
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), text_end);

  // Where the lines are: the header up to "# Extent description", the extent
  // lines up to "# The Disk Data Base" (or "# Change Tracking File", which ESXi
  // writes before it), then settings. The library reads extents only in that
  // section, so only those count here.
  enum class Section { BeforeSignature, Header, Extents, AfterExtents };
  VmdkDescriptor descriptor;
  Section section = Section::BeforeSignature;
  std::uint64_t total_sectors = 0;
  int line_number = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::size_t line_offset = at;
    const std::string_view line = Trim(text.substr(at, end - at));
    at = end + 1;
    ++line_number;
    const auto refuse = [&](const std::string& reason) { return LineRefused(name, line_number, line_offset, reason); };
    if (line.empty()) continue;

    std::string_view first_word = line;
    first_word = NextWord(first_word);
    VmdkExtent::Access access;
    const bool extent_line = section != Section::BeforeSignature && ParseAccess(first_word, access);
    // An extent line's file name is checked on its own first, for a message that
    // says what is wrong with the name.
    if (!extent_line && !NotText(line).empty()) return refuse(NotText(line));
    if (section == Section::BeforeSignature) {
      if (!SameHeading(line, kSignature)) return refuse("the descriptor does not begin with \"" + std::string(kSignature) + "\"");
      section = Section::Header;
      continue;
    }
    if (SameHeading(line, kExtentSection) && section == Section::Header) section = Section::Extents;
    if ((SameHeading(line, kDiskDatabaseSection) || SameHeading(line, kChangeTrackingSection)) &&
        section == Section::Extents) {
      section = Section::AfterExtents;
    }
    if (line.front() == '#') continue;
    if (extent_line) {
      if (section != Section::Extents) return refuse("extent line outside the extent section");
      if (descriptor.extents.size() >= kMaxVmdkExtents) {
        return refuse("more than " + std::to_string(kMaxVmdkExtents) + " extents");
      }
      VmdkExtent extent;
      extent.line = line_number;
      const std::string refused = ParseExtentLine(line, extent);
      if (!refused.empty()) return refuse(refused);
      if (!NotText(line).empty()) return refuse(NotText(line));
      total_sectors += extent.sectors;  // each at most 2^47, at most 4096 of them: no overflow
      if (total_sectors > kMaxDiskSectors) return refuse("the extents add up to more than any disk (2^47 sectors)");
      descriptor.extents.push_back(std::move(extent));
      continue;
    }
    if (section == Section::Extents) return refuse("neither an extent nor a comment in the extent section");
    // Other text outside the extent section is left alone, as the library leaves it.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, equals));
    if (section == Section::Header && key == "createType") descriptor.create_type = Unquoted(line.substr(equals + 1));
    if (section == Section::Header && key == "parentFileNameHint") {
      descriptor.parent_file_name_hint = Unquoted(line.substr(equals + 1));
    }
  }
  if (section == Section::BeforeSignature) return Error{name + ": the descriptor is empty", 0};
  if (descriptor.extents.empty()) return Error{name + ": the descriptor names no extent", 0};
  return descriptor;
}

Result<std::optional<VmdkDescriptor>> ReadVmdkDescriptor(const std::string& path) {
  using Found = std::optional<VmdkDescriptor>;
  const BinaryFile file = BinaryFile::OpenRead(path);
  if (!file.is_open()) return Error{path + ": cannot open the file"};
  const std::int64_t size = file.Size();
  if (size < 0) return Error{path + ": cannot find the size of the file"};
  const std::uint64_t file_bytes = static_cast<std::uint64_t>(size);

  std::uint8_t head[kVmdkSparseHeaderBytes] = {};
  const ByteSpan header(head, file.ReadAt(0, MutableByteSpan(head, sizeof head)));
  std::uint64_t area_offset = 0, area_bytes = 0;
  const Result<std::optional<VmdkSparseHeader>> sparse = ParseVmdkSparseHeader(header);
  if (!sparse) return Error{path + ": " + sparse.error().message, 0};
  if (sparse.value()) {
    const std::uint64_t sector = sparse.value()->descriptor_sector, sectors = sparse.value()->descriptor_sectors;
    if (sector == 0 || sectors == 0) return Found();  // an extent of a split disk: no descriptor here
    if (sectors > kMaxVmdkDescriptorBytes / kSectorBytes) {
      return Error{path + ": the descriptor area of " + std::to_string(sectors) + " sectors is larger than any descriptor", 36};
    }
    area_bytes = sectors * kSectorBytes;
    if (sector > file_bytes / kSectorBytes || area_bytes > file_bytes - sector * kSectorBytes) {
      return Error{path + ": the descriptor area at sector " + std::to_string(sector) + " (" + std::to_string(sectors) +
                   " sectors) reaches past the end of the file (" + std::to_string(file_bytes) + " bytes)", 28};
    }
    area_offset = sector * kSectorBytes;
  } else if (InBounds(header, 0, kSignature.size()) &&
             std::memcmp(header.data(), kSignature.data(), kSignature.size()) == 0) {
    if (file_bytes > kMaxVmdkDescriptorBytes) {
      return Error{path + ": descriptor file of " + std::to_string(file_bytes) + " bytes, larger than any descriptor (" +
                   std::to_string(kMaxVmdkDescriptorBytes) + ")", 0};
    }
    area_bytes = file_bytes;
  } else {
    return Found();
  }

  std::vector<std::uint8_t> area(static_cast<std::size_t>(area_bytes));
  if (file.ReadAt(static_cast<std::int64_t>(area_offset), area) != area.size()) {
    return Error{path + ": cannot read the descriptor at byte " + std::to_string(area_offset),
                 static_cast<std::int64_t>(area_offset)};
  }
  Result<VmdkDescriptor> parsed = ParseVmdkDescriptor(area, path);
  if (!parsed) {
    Error e = parsed.error();
    e.where += static_cast<std::int64_t>(area_offset);
    return e;
  }
  for (const VmdkExtent& extent : parsed.value().extents) {
    const std::string refused = RefusedExtentFile(path, extent);
    if (!refused.empty()) return LineRefused(path, extent.line, area_offset, refused);
  }
  return Found(std::move(parsed).value());
}

}  // namespace mdfs
