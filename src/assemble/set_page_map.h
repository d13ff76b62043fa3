// A fragment set read as the data file it assembles into, without writing it.
//
// Browsing and exporting a set must show what the assembled file shows. The map
// plans the file's pages as an automatic assembly with gap filling writes them
// (the head file's pages, or for a headless head its rebuilt file header page, then
// the fragment that follows on, decided in
// follow_on_step.h, zero pages for gaps and up to the planned size), and reads page
// n from where the assembly takes it: a head record, a page-file record or a zero
// page. The page in front of a fragment that continues it keeps its torn tail
// completed from that fragment's lead-in block, by the same repair the assembly
// runs (RepairTornTail), done again whenever the page is read: the map holds a few
// numbers per fragment, never page bytes.
//
//   piece:   first page | count | from (head / page file / zero) | first record
//   tail:    page       | row whose lead-in block completes it
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "assemble/fragment_set.h"
#include "assemble/page_output.h"
#include "core/binary_file.h"
#include "core/bytes.h"
#include "core/result.h"
#include "core/shortfall.h"

namespace mdfs {

class SetPageMap {
 public:
  // Plans the file from the set with its chosen head file (ChooseHeadFile ran:
  // head_file_path, recorded and head page counts). Fails ("文件打开失败") when the
  // head file, the page file or the fragment table cannot be opened.
  static Result<std::unique_ptr<SetPageMap>> Plan(const FragmentSet& set);

  std::int64_t page_count() const { return pages_; }
  // Page n of the file as the assembly writes it (8192 bytes into out); false for
  // a page past the end or a record that cannot be read whole.
  bool ReadPage(std::int64_t page, MutableByteSpan out) const;
  // False for a page the set does not hold: a zero page of a gap or the padding.
  bool Holds(std::int64_t page) const;
  // True for a page whose torn tail the assembly's evidence would not call proved:
  // more than one lead-in completes it, or the join may hide another page's sector.
  bool Doubted(std::int64_t page) const;
  // What the file would lack, as the assembly says it: zero pages the file's own
  // PFS pages mark in use, torn tails that no lead-in completed or that more than
  // one did. (Pages short of the recorded size show when the catalogue loads.)
  const Shortfall& shortfall() const { return shortfall_; }
  const std::string& head_path() const { return head_.path(); }
  const std::string& page_file_path() const { return page_file_.path(); }

 private:
  enum class From : std::uint8_t { Head, PageFile, Zero, Rebuilt };
  struct Piece {
    std::int64_t first_page = 0;
    std::int64_t count = 0;
    From from = From::Zero;
    std::int64_t first_record = 0;
  };
  struct Tail {
    std::int64_t page = 0;
    int row = 0;
    bool doubted = false;
  };
  SetPageMap() = default;
  void Add(From from, std::int64_t first_record, std::int64_t count);
  bool ReadRecord(From from, std::int64_t record, MutableByteSpan out) const;
  bool CompleteTail(MutableByteSpan page, int row, TailRepair& repair) const;
  const Piece* PieceOf(std::int64_t page) const;
  const Tail* TailOf(std::int64_t page) const;

  BinaryFile head_;
  std::vector<std::uint8_t> rebuilt_;  // page 0 of a headless head, as the assembly writes it
  BinaryFile page_file_;
  BinaryFile fragment_table_;
  int cluster_sectors_ = 0;
  std::vector<Piece> pieces_;
  std::vector<Tail> tails_;  // ascending by page
  std::int64_t pages_ = 0;
  Shortfall shortfall_;
};

}  // namespace mdfs
