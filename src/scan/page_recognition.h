// Deciding from the first 96 bytes of a raw sector whether a page of the wanted
// database file starts there.
//
// On a raw volume nothing marks where a page begins, so the scanner tests every
// probed sector's bytes as a page header. The tests check field ranges that every
// real page header keeps (version 1, a known page type, offsets and counts inside
// the page, the reserved bytes 64..95 zero) and the wanted file id. They never
// look past byte 95 and never use the page checksum. A buffer shorter than 96
// bytes passes no test.
//
//   condition                     IsPageHeader   IsFileHeaderPage  IsFirstPfsPage
//   free count (28) <= 8096       yes            yes               yes
//   page number (32)              > 0            0                 1
//   slot count (22)               <= 8096        1                 1
//   free data (30) 96..8192       yes            yes               yes
//   reserved count (38) <= 8192   yes            yes               yes
//   ghost count (58) <= 8096      yes            yes               yes
//   header version (0) = 1        yes            yes               yes
//   page type (1)                 1..19          15                11
//   type flag bits (2)            0, 1 or 4      -                 -
//   level (3) = 0                 unless type 2  yes               yes
//   flag bits low (4)             -              0 or 8            -
//   bytes 6..21 zero              -              yes               yes
//   object id (24) = 99           -              yes               yes
//   file id (36) = wanted         yes            yes               yes
//   bytes 64..95 zero             yes            yes               yes
#pragma once

#include <cstdint>

#include "core/bytes.h"
#include "core/page.h"

namespace mdfs {

bool IsPageHeader(ByteSpan header, std::uint16_t wanted_file_id);
bool IsFileHeaderPage(ByteSpan header, std::uint16_t wanted_file_id);
bool IsFirstPfsPage(ByteSpan header, std::uint16_t wanted_file_id);

// IsPageHeader for file_id, and the header carries page_number and file_id. The
// number is 64-bit so that a run can ask for the page after page 2^31 - 1, which
// no header carries.
bool IsExpectedPage(std::uint16_t file_id, std::int64_t page_number, ByteSpan page);

// Whether a whole page (8192 bytes) found inside a gap that a run bridges may stand
// at the run's place page_number: all of it zero (a page the file never wrote, or
// one that could not be read), or header version 1 naming page_number of file_id
// with its own checksum or torn bits holding (a page whose other header fields are
// damaged). Anything else -- a page of another number or file, bytes that are no
// page at all -- shows that the sectors there are not the run's: the run ends in
// front of the gap, and the copy of the missing pages found elsewhere is used.
bool IsGapPageOfRun(std::uint16_t file_id, std::int64_t page_number, ByteSpan page);

// The cheap part of IsPageHeader and IsFileHeaderPage: header version 1, a page
// type 1..19 and the wanted file id. A sector failing it starts no page of the
// file, so the scanner passes over it without the full test.
inline bool MayStartPage(ByteSpan sector, std::uint16_t wanted_file_id) {
  const std::uint8_t type = le8(sector, header::kType);
  return le8(sector, header::kVersion) == 1 && type >= 1 && type <= 19 &&
         le16(sector, header::kFileId) == wanted_file_id;
}

}  // namespace mdfs
