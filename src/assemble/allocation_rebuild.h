// The allocation pages of a headless data file, rebuilt where the set lacks them.
//
// On a disk in use the first clusters of a deleted file are the likeliest to be
// written over, and with page 0 go the file's first allocation pages: page 1 (PFS),
// 2 (GAM) and 3 (SGAM). The pages found still say what the maps said of them:
//
//   page               rebuilt from                  what it says
//   PFS (1, k*8088)    each page of its interval     one byte per page: 0x40 allocated
//                                                    (the page carries an in-use
//                                                    header), 0x10 IAM page, 0x20 mixed
//                                                    extent (an IAM page, or a page an
//                                                    IAM names as a single page), 0x08
//                                                    ghost records, bits 0-2 fullness
//                                                    (text pages; system pages full)
//   GAM (2, k*511232)  each extent of its interval   bit clear: a page of the extent
//                      and the IAM pages found       is found in use, or an IAM page
//                                                    found names the extent (as a
//                                                    uniform extent or by a single
//                                                    page in it); set: free or
//                                                    beyond the end of the file
//   SGAM (3, ...+1)    nothing                       no mixed extent with free pages
//
// A page the set lacks is zero and stays unallocated: it holds nothing to read. A
// page found is marked allocated even if the lost map had freed it (a dropped
// table's page keeps its header): the readers that split live rows from deleted
// ones then keep it live, as they do when the map is missing altogether, so the
// rebuilt map hides no row. Each rebuilt page carries the protection the file's
// pages carry (a page checksum, or torn bits) so that readers accept it; nothing
// proves it but the pages it was made from, and the evidence report says "rebuilt".
// An extent none of whose pages was found stays allocated when a surviving IAM page
// names it: its pages were lost, not freed, and a server attaching the file must not
// hand the extent to another table.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/bytes.h"

namespace mdfs {

inline constexpr std::int64_t kGamInterval = 511232;  // pages one GAM or SGAM page maps

enum class AllocationPage { None, Pfs, Gam, Sgam };
// Which allocation page page k of a data file is (None for any other page).
AllocationPage AllocationPageAt(std::int64_t k);
// The allocation pages among pages [first, end), ascending.
std::vector<std::int64_t> AllocationPagesIn(std::int64_t first, std::int64_t end);

// The PFS byte a page's own bytes imply (0 for a zero page or one of no in-use
// kind), before the mixed-extent bit that IAM pages add.
std::uint8_t ImpliedPfsByte(ByteSpan page);

// What the pages of a file imply about their allocation, gathered in one pass.
struct ImpliedAllocation {
  std::vector<std::uint8_t> pfs;  // one byte per page of the file
  // One per extent of the file: an IAM page found names it (a uniform extent of its
  // bitmap, or the extent of one of its single pages).
  std::vector<bool> extent_in_iam;
  int protection = 0;             // the page protection most pages found carry (0, 1 torn bits, 2 checksum)
};
// read(k, into) reads page k of the file; false for a page that cannot be read
// (taken as not found).
using ReadFilePage = std::function<bool(std::int64_t k, MutableByteSpan into)>;
ImpliedAllocation GatherImpliedAllocation(std::int64_t pages, const ReadFilePage& read);

// Allocation page k of a file with that file id, rebuilt from what its pages imply;
// nullopt when k is no allocation page.
std::optional<std::vector<std::uint8_t>> RebuildAllocationPage(std::int64_t k, std::uint16_t file_id,
                                                               const ImpliedAllocation& implied);

}  // namespace mdfs
