#include "assemble/follow_on_step.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/page.h"
#include "scan/fragment_set_files.h"

namespace mdfs {

namespace {

// The rows starting at page that hold pages; those of another file go to foreign.
std::vector<int> RowsOfTheFile(const FragmentIndex& index, std::int64_t page, const std::function<bool(int)>& belongs,
                               std::vector<int>& foreign) {
  std::vector<int> rows = index.RowsStartingAt(page);
  if (!belongs) return rows;
  std::erase_if(rows, [&](int row) {
    if (belongs(row)) return false;
    foreign.push_back(row);
    return true;
  });
  return rows;
}

}  // namespace

FollowOnStep NextFollowOn(const FragmentIndex& index, std::int64_t written, bool manual, bool fill_gaps,
                          const OutputSizePlan& plan, const std::function<bool(int row)>& belongs) {
  FollowOnStep step;
  step.sought = written;
  step.candidates = RowsOfTheFile(index, written, belongs, step.foreign);
  if (step.candidates.empty() && !manual && fill_gaps && plan.pages > 0) {
    // No fragment holds the page sought: it lies in a run of pages that were never
    // written. Take the fragment of this file that starts next below the planned size.
    std::int64_t from = written;
    while (const std::optional<std::int64_t> next = index.NextFirstPageAbove(from, plan.pages)) {
      from = *next;
      std::vector<int> rows = RowsOfTheFile(index, from, belongs, step.foreign);
      if (rows.empty()) continue;
      step.sought = from;
      step.candidates = std::move(rows);
      step.gap = true;
      break;
    }
  }
  for (int row : step.candidates)
    if (index.Length(row) > 1) step.multi.push_back(row);
  const std::size_t c = step.candidates.size(), m = step.multi.size();
  if (!manual) {
    if (c == 0) {
      step.action = FollowOnStep::Action::End;
    } else if (c == 1 || m == 1) {
      step.action = FollowOnStep::Action::Follow;
      step.follow = c == 1 ? step.candidates[0] : step.multi[0];
    } else {
      step.action = FollowOnStep::Action::Choose;
    }
  } else if (c == 1) {
    step.action = FollowOnStep::Action::Follow;
    step.follow = step.candidates[0];
  } else {
    step.action = FollowOnStep::Action::Choose;
  }
  return step;
}

std::uint16_t FileIdOfPageZero(const BinaryFile& file) {
  std::array<std::uint8_t, kPageHeaderSize> header{};
  if (file.ReadAt(0, header) != header.size() || header[header::kVersion] != 1) return 0;
  return le16(ByteSpan(header), header::kFileId);
}

std::function<bool(int row)> RowsOfFile(const FragmentSet& set, std::uint16_t file_id) {
  if (file_id == 0) return {};
  return [&set, file_id](int row) {
    const std::int64_t end = set.fragments.At(row).end_record;
    const std::int64_t length = set.fragments.At(row).length;
    std::array<std::uint8_t, kPageHeaderSize> header{};
    const std::int64_t at = (end - length) * static_cast<std::int64_t>(kPageRecordSize);
    // A record that cannot be read is left to the copy, which reports it.
    if (end - length < 0 || set.page_file.ReadAt(at, header) != header.size()) return true;
    return le16(ByteSpan(header), header::kFileId) == file_id;
  };
}

}  // namespace mdfs
