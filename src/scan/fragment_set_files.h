// The fragment set: the files one scan writes into one folder.
//
//   <page file>  (default "allmdf")  page records of every run not starting at page 0
//   sysinfo                          int16: sectors per cluster used by the scan (8 in format mode)
//   ctlinfo<file id>                 one fragment record per run of the page file
//   hmdf<sector>                     page records of a run starting at page 0, found at <sector>
//   bitmap                           copy of the NTFS $Bitmap (free-cluster scans of NTFS only)
//   sectorbase                       int64: the source sector every sector number of the set
//                                    counts from (a partition's start, or a scan window's first
//                                    sector on a disk beyond 32-bit sector numbers); absent = 0
//
// Page record, 8196 bytes (record n at byte n * 8196, no file header):
//   0     8192  the page as read from the source (torn bits not restored)
//   8192  4     int32 sector where the page's first sector lies
//
// Fragment record, 7696 bytes (record k at byte k * 7696, no file header):
//   0     4     int32 filepos  end index: page records in the page file once the run was written
//   4     4     int32 length   pages of the run
//   8     4     int32 pageid   page number of the run's first page
//   12    4     int32 at       sector of the run's first page
//   16    7680  the 15 sectors in front of `at` (all zero when at < 15): the lead-in block
// A fragment's pages are page file records filepos - length .. filepos - 1.
//
// All numbers little-endian. Record counts of files whose size is not a whole
// number of records are rounded (halves to even), see RecordCount().
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/binary_file.h"
#include "core/bytes.h"
#include "core/page.h"

namespace mdfs {

inline constexpr std::size_t kFragmentRecordSize = 7696;
inline constexpr std::size_t kLeadInSize = 7680;  // 15 sectors
inline constexpr std::size_t kLeadInOffset = 16;

inline constexpr std::string_view kDefaultPageFileName = "allmdf";
inline constexpr std::string_view kClusterSizeFileName = "sysinfo";
inline constexpr std::string_view kBitmapFileName = "bitmap";
inline constexpr std::string_view kSectorBaseFileName = "sectorbase";

// The folder part of a page file path, with its final '/' (empty when there is none).
std::string SetDirectoryOf(std::string_view page_file_path);
// "ctlinfo" + file id, "hmdf" + sector, appended to the set directory.
std::string FragmentTablePath(std::string_view set_dir, int file_id);
std::string HeadFilePath(std::string_view set_dir, std::int64_t sector);
// The sector in a head file's name ("hmdf" + sector); 0 when the name has none.
std::int64_t HeadFileSector(std::string_view head_file_path);
std::string ClusterSizePath(std::string_view set_dir);
std::string BitmapPath(std::string_view set_dir);
std::string SectorBasePath(std::string_view set_dir);

struct FragmentRecord {
  std::int32_t filepos = 0;
  std::int32_t length = 0;
  std::int32_t pageid = 0;
  std::int32_t at = 0;
  std::array<std::uint8_t, kLeadInSize> lead_in{};
};

// Page records: writes the page and the sector as one 8196-byte append.
bool AppendPageRecord(BinaryFile& file, ByteSpan page, std::int32_t sector);
// The sector number stored after the page of a page record buffer.
std::int32_t PageRecordSector(ByteSpan record);
// Reads the page of record `record` of a file of record_size-byte records (8196
// for head files and the page file, 8192 for plain data files): its first 8192
// bytes, into page (at least 8192 bytes). False when the record number is negative
// or the page is not all there.
bool ReadRecordPage(const BinaryFile& file, std::int64_t record, std::size_t record_size, MutableByteSpan page);

// Fragment records.
void EncodeFragmentRecord(const FragmentRecord& rec, MutableByteSpan out);  // out: 7696 bytes
FragmentRecord DecodeFragmentRecord(ByteSpan in);                         // in: 7696 bytes
bool AppendFragmentRecord(BinaryFile& table, const FragmentRecord& rec);
// Rewrites filepos and length of the last record (the 8 bytes starting 7696 bytes
// before the end of the table) when the last run was continued.
bool RewriteLastFragmentEnd(BinaryFile& table, std::int32_t filepos, std::int32_t length);

// The cluster-size file: exactly 2 bytes, a signed 16-bit value.
bool WriteClusterSizeFile(const std::string& path, std::int16_t sectors_per_cluster);

// The sector-base file: exactly 8 bytes, a signed 64-bit sector number.
bool WriteSectorBaseFile(const std::string& path, std::int64_t first_sector);
// Reads the sector base of a set: 0 when the file does not exist. False when it
// exists but is not 8 bytes holding a sector number >= 0 (base left at 0).
bool ReadSectorBaseFile(const std::string& path, std::int64_t& first_sector);

// Size in pages recorded on page 0 (torn bits already restored): the 32-bit value
// in front of the first four 0xFF bytes after the start of the row in slot 0.
// Returns 0 and sets size when found, 1 (size 0) otherwise.
int FindFileSizeInPages(ByteSpan page, std::int32_t& size);

// Physical file name of the primary data file from page 32 (torn bits restored).
// Page 32 holds the table of the database's files; the row in slot 0 describes the
// primary data file and has only a fixed part:
//
//   offset  size  field
//   0       4     record header (status bytes, end of the fixed part, at least 786)
//   4       4     status
//   8       2     file id
//   10      256   logical name, nchar(128), blank padded
//   266     520   physical name, nchar(260), blank padded
//
// The physical name is read from that layout (cut at a zero character, trimmed, a
// ".MDF" extension written ".mdf"). A row that does not have the layout falls back
// to a search: the UTF-16 text between two blanks and ".mdf", with ".mdf" appended.
// Returns 0 when a name was found, 1 (name empty) otherwise.
int ExtractDataFileName(ByteSpan page, std::string& name);

// The database name on the boot page (page 9, nchar(128) at byte 148), trimmed;
// empty when the page holds none.
std::string DatabaseNameOnBootPage(ByteSpan boot_page);

// The data file's name when page 32 gives none, so that a recovery never stops for
// a name: the database name of the boot page + ".mdf", else "datafile<n>.mdf".
std::string SubstituteDataFileName(ByteSpan boot_page, std::int64_t n);

}  // namespace mdfs
