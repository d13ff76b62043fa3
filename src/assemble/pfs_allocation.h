// Which pages a written data file's own PFS pages mark allocated.
//
// Every 8088 pages a file holds a PFS page (page 1 for the first interval) with
// one byte per page; bit 0x40 says the page is allocated. A damaged or zero page
// matters to the operator only where the file uses it: never-used pages of a real
// file often hold old bytes that no reader looks at.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/bytes.h"
#include "core/page.h"

namespace mdfs {

class PfsAllocation {
 public:
  // Reads page p of the file into 8192 bytes; false when it cannot.
  using ReadPage = std::function<bool(std::int64_t p, MutableByteSpan into)>;
  explicit PfsAllocation(ReadPage read) : read_(std::move(read)) {}

  // Whether page p is marked allocated; nullopt when the PFS page of its interval
  // cannot be read or is no PFS page, and for the PFS page itself.
  std::optional<bool> Allocated(std::int64_t p);

 private:
  ReadPage read_;
  std::vector<std::uint8_t> pfs_;
  std::int64_t pfs_page_ = -1;
  bool pfs_ok_ = false;
};

}  // namespace mdfs
