/*
 * Builds a page ownership map for a fragment set from the head file and the in-use fragments, then
 * uses it to fill gaps in the chosen fragment list and to report what gaps still lack. Preparing
 * seeds every recorded page as unknown; then each page read adds evidence: PFS pages set
 * allocation, IAM pages claim owners, data and index pages claim their linked neighbours. The
 * search and the check build the map on first use through map_prepared, and each found fragment's
 * claims enter the map at once, so later gaps are judged with them.
 */
#include "assemble/second_search.h"

#include <algorithm>
#include <array>
#include <string>

#include "assemble/iam_page.h"
#include "core/page.h"
#include "core/rounding.h"
#include "scan/fragment_set_files.h"

namespace mdfs {

namespace {


bool IsType(std::uint8_t t, std::initializer_list<int> types) {
  return std::find(types.begin(), types.end(), static_cast<int>(t)) != types.end();
}

// Records an IAM page's claim on page q for object o: a free page takes the owner,
// an owner found through a page link gives way, an owner set by another IAM page
// stays and the double claim is logged.
void Claim(PageOwnershipMap& map, std::int64_t q, std::int32_t o, const char* text, int row, std::int64_t i,
           Operator& op) {
  // Pages at or past kLimit get no entry, so their claims are dropped.
  OwnershipEntry* e = map.Mutable(q);
  if (!e) return;
  // Same owner or owner 99 leaves the entry untouched and unlogged; the log line carries row, page
  // index, old owner, new owner and page q.
  if (e->owner == 0) {
    e->owner = o;
    e->chain_claim = 0;
  } else if (e->owner == o || e->owner == 99) {
  } else if (e->chain_claim == 1) {
    e->owner = o;
    e->chain_claim = 0;
  } else {
    op.memo_line(MemoId::ToolsLog, std::to_string(row) + ":" + std::to_string(i) + text + std::to_string(e->owner) + "new" +
                                    std::to_string(o) + "关于:" + std::to_string(q));
  }
}

void RecordPfs(PageOwnershipMap& map, ByteSpan page) {
  // The first PFS page (number 1) covers pages from 0; any later PFS page covers pages from its
  // own number.
  const std::int64_t id = les32(page, header::kPageNumber);
  const std::size_t r0 = SlotOffset(page, 0);
  const std::int64_t length = les16(page, r0 + 2);
  // The record length includes the 4-byte header, so length - 4 page bytes follow: length 8092
  // gives j from 0 to 8087; a length below 5 runs no iteration.
  for (std::int64_t j = 0; j <= length - 5; ++j) {
    const std::size_t pos = r0 + 4 + static_cast<std::size_t>(j);
    if (pos >= kPageSize) break;
    const std::uint8_t v = page[pos];
    OwnershipEntry* t = map.Mutable(id == 1 ? j : id + j);
    if (!t) continue;
    if (v & 0x40) {
      t->allocation = 1;
      // kind 10 makes CheckFragmentPages accept this page only when it holds an IAM page.
      if (v & 0x10) t->kind = 10;
    } else {
      t->allocation = 0;
    }
  }
}

void RecordIam(PageOwnershipMap& map, ByteSpan page, std::int32_t o, int row, std::int64_t i, Operator& op) {
  const IamAllocation named = ReadIamAllocation(page);
  for (const std::int64_t p : named.single_pages) Claim(map, p, o, "混合指向重复:old", row, i, op);
  for (const std::int64_t x : named.extent_starts)
    for (std::int64_t q = x; q < x + kPagesPerExtent; ++q) Claim(map, q, o, "统一指向重复:old", row, i, op);
}

void RecordLinks(PageOwnershipMap& map, ByteSpan page, std::int32_t obj, int row, std::int64_t i, Operator& op) {
  const std::int64_t prev = les32(page, header::kPrevPage);
  const std::int64_t next = les32(page, header::kNextPage);
  if (prev == 0 && next == 0) return;
  const std::array<std::pair<std::int64_t, std::size_t>, 2> links = {{{prev, header::kPrevFileId}, {next, header::kNextFileId}}};
  for (const auto& [link, fid] : links) {
    // The file id bytes must read 1, 0.
    if (link <= 0 || page[fid] != 1 || page[fid + 1] != 0) continue;  // only pages of the primary file
    const OwnershipEntry& linked = map.Get(link);
    // A linked page not marked allocated ends the scan of this page's links, so a failing prev
    // link also skips next.
    if (linked.allocation != 1) return;
    if (linked.owner == 0) {
      if (OwnershipEntry* e = map.Mutable(link)) {
        // chain_claim 1 lets a later IAM claim replace this inferred owner.
        e->owner = obj;
        e->chain_claim = 1;
      }
    } else if (linked.owner != obj) {
      op.memo_line(MemoId::ToolsLog, std::to_string(row) + ":" + std::to_string(i) + "errc:old" + std::to_string(linked.owner) +
                                      "new" + std::to_string(obj) + "关于:" + std::to_string(link));
    }
  }
}

}  // namespace

std::vector<std::size_t> ListFragmentsInGap(const FragmentSet& set, std::int64_t a, std::int64_t b) {
  std::vector<std::size_t> out;
  const auto& t = set.sorted_fragments;
  // Only fragments starting in [a, b) and ending by b are listed, skipping empty ones; example:
  // gap [100, 200) takes a fragment 150..200 but not 150..201.
  auto it = std::lower_bound(t.begin(), t.end(), a, [](const SortedFragment& f, std::int64_t v) { return f.first_page < v; });
  for (; it != t.end() && it->first_page < b; ++it) {
    if (it->end_page > it->first_page && it->end_page <= b) out.push_back(static_cast<std::size_t>(it - t.begin()));
  }
  return out;
}

PageCheckCounts CheckFragmentPages(const FragmentSet& set, int row, std::int32_t n, std::int32_t f, Operator& op) {
  PageCheckCounts c;
  // The fragment's n pages are the last n records before end_record; record i stands for global
  // page f + i.
  const std::int64_t end = set.fragments.At(row).end_record;
  const PageOwnershipMap& map = set.tools.map;
  std::vector<std::uint8_t> page(kPageSize);
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t r = end - n + i;
    if (!ReadRecordPage(set.page_file, r, kPageRecordSize, page)) {
      op.tell("read file error");
      return c;
    }
    RestoreTornBits(page);
    const std::int32_t obj = les32(page, header::kObjectId);
    // Pages of object 99 neither confirm nor conflict.
    if (obj == 99) continue;
    const OwnershipEntry& e = map.Get(static_cast<std::int64_t>(f) + i);
    // Free pages and pages without a version-1 header give no evidence; unknown allocation (255)
    // still goes on.
    if (e.allocation == 0 || page[header::kVersion] != 1) continue;
    const bool iam_page = page[header::kType] == page_type::kIam;
    // The first conflict returns at once, so conflicts ends at 0 or 1. A matching owner confirms
    // unless the PFS called the page an IAM page and it is not one; a different owner conflicts
    // only on an allocated page whose owner was not inferred from a link.
    if (e.owner > 0) {
      if (e.owner == obj) {
        if (e.kind != 10 || iam_page) {
          ++c.confirmed;
        } else {
          ++c.conflicts;
          return c;
        }
      } else if (e.allocation == 1 && e.chain_claim == 0) {
        ++c.conflicts;
        return c;
      }
    } else if (e.kind == 10 && e.allocation == 1) {
      if (!iam_page) {
        ++c.conflicts;
        return c;
      }
      ++c.confirmed;
    }
  }
  return c;
}

int EvaluateCandidate(const FragmentSet& set, std::size_t position, Operator& op) {
  const std::int32_t index = set.sorted_fragments.at(position).fragment_index;
  const int row = index + 1;
  const std::int32_t f = set.fragments.At(row).first_page;
  const std::int32_t n = set.fragments.At(row).length;
  // A fragment reaching past the recorded page count is rejected, e.g. f = 900, n = 200 against
  // 1000 pages.
  if (static_cast<std::int64_t>(f) + n > set.recorded_page_count) return kCandidateRejected;
  const PageCheckCounts c = CheckFragmentPages(set, row, n, f, op);
  if (c.conflicts > 0) return kCandidateRejected;
  if (c.confirmed > 0) return kCandidateConfirmed;
  return kCandidateUndetermined;
}

Status RecordPageOwnership(FragmentSet& set, const PageSource& source, int row, std::int32_t first, Operator& op) {
  // first == 0 reads the head file from main_file at source.record_size; any other value reads
  // fragment row from the page file.
  const bool head = first == 0;
  std::int64_t count = 0, f = 0, end = 0;
  if (head) {
    count = set.head_page_count;
  } else {
    const Fragment& fragment = set.fragments.At(row);
    f = fragment.first_page;
    count = fragment.length;
    end = fragment.end_record;
  }
  PageOwnershipMap& map = set.tools.map;
  std::vector<std::uint8_t> page(kPageSize);
  for (std::int64_t i = 0; i < count; ++i) {
    if (head) {
      if (!ReadRecordPage(source.main_file, i, static_cast<std::size_t>(source.record_size), page))
        return Error{"read headfile error", i};
    } else {
      const std::int64_t r = end - count + i;
      if (!ReadRecordPage(set.page_file, r, kPageRecordSize, page)) return Error{"read file error", r};
    }
    const std::int64_t number = head ? i : f + i;
    const std::uint8_t type = page[header::kType];
    const OwnershipEntry& e = map.Get(number);
    if (page[header::kVersion] != 1 || !IsType(type, {page_type::kData, page_type::kIndex, page_type::kIam, page_type::kPfs}) || e.allocation == 0) continue;
    // Pages of unknown allocation count only when they are PFS pages.
    if (e.allocation == 255 && IsType(type, {page_type::kData, page_type::kIndex, page_type::kIam})) continue;
    // The last page of a run may be torn across clusters; its PFS/IAM bytes count only when whole.
    if (set.cluster_sectors < 16 && i == count - 1 && IsType(type, {page_type::kIam, page_type::kPfs}) && !IsPageValid(page)) continue;
    RestoreTornBits(page);
    const std::int32_t obj = les32(page, header::kObjectId);
    switch (type) {
      case page_type::kPfs:
        // PFS and IAM pages first own their own page number, then claim others.
        if (OwnershipEntry* own = map.Mutable(number)) own->owner = obj;
        RecordPfs(map, page);
        break;
      case page_type::kIam:
        if (OwnershipEntry* own = map.Mutable(number)) own->owner = obj;
        RecordIam(map, page, obj, row, i, op);
        break;
      default:
        RecordLinks(map, page, obj, row, i, op);
        break;
    }
  }
  return Status::Ok();
}

Status PreparePageOwnershipMap(FragmentSet& set, const PageSource& source, Operator& op) {
  FragmentTools& tools = set.tools;
  tools.map.Clear();
  const std::int64_t pages = std::min<std::int64_t>(set.recorded_page_count, PageOwnershipMap::kLimit);
  // Counting down makes the first Mutable call grow the vector once to full size; pages past
  // kLimit get no entry.
  for (std::int64_t p = pages - 1; p >= 0; --p) tools.map.Mutable(p)->allocation = 255;
  if (Status head = RecordPageOwnership(set, source, 0, 0, op); !head) return head;
  const int last = set.LastFragmentRow();
  for (int r = 1; r <= last; ++r) {
    if (tools.InUse(r - 1) != 1 || !set.fragments.Holds(r)) continue;
    const std::int32_t first = set.fragments.At(r).first_page;
    // A fragment starting at page 0 would be read as the head file, which already covers it.
    if (first == 0) continue;
    if (Status fragment = RecordPageOwnership(set, source, r, first, op); !fragment) return fragment;
  }
  // Set only after every read succeeded, so a failure rebuilds from scratch next time.
  tools.map_prepared = true;
  return Status::Ok();
}

SecondSearchOutcome SearchMissingFragments(FragmentSet& set, const PageSource& source, Operator& op) {
  SecondSearchOutcome out;
  ChosenList& list = set.tools.list;
  list.tools_enabled = false;
  op.memo_clear(MemoId::ToolsLog);
  if (list.items.empty() || list.items[0].first_page != 0) return out;
  out.ran = true;
  if (!set.tools.map_prepared) {
    if (const Status prepared = PreparePageOwnershipMap(set, source, op); !prepared) {
      op.tell(prepared.error().message);
      return out;
    }
  }

  const std::vector<ChosenItem> items = list.items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::int64_t a = items[i].end_page;
    // Gaps run from one item's end to the next item's first page, the last to the recorded page
    // count; items 0..50 and 80..120 with 200 pages give gaps [50, 80) and [120, 200).
    const std::int64_t b = i + 1 < items.size() ? items[i + 1].first_page : set.recorded_page_count;
    if (a > b) {
      op.tell("error");
      return out;
    }
    if (a == b) continue;
    std::vector<std::size_t> candidates;
    for (std::size_t pos : ListFragmentsInGap(set, a, b)) {
      // A fragment without an in-use flag could not be shown in the list afterwards.
      if (set.sorted_fragments[pos].fragment_index < static_cast<std::int64_t>(kFragmentFlagLimit)) candidates.push_back(pos);
    }
    if (candidates.empty()) continue;
    // Each candidate is judged once; the second pass reuses the first pass's verdicts.
    std::vector<int> verdicts;
    // taken == candidates.size() means none chosen: a confirmed candidate wins at once, else the
    // first undetermined, and a gap whose candidates are all rejected stays open.
    std::size_t taken = candidates.size();
    bool confirmed = false;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      verdicts.push_back(EvaluateCandidate(set, candidates[k], op));
      if (verdicts.back() == kCandidateConfirmed) {
        taken = k;
        confirmed = true;
        break;
      }
    }
    if (!confirmed) {
      for (std::size_t k = 0; k < verdicts.size(); ++k) {
        if (verdicts[k] == kCandidateUndetermined) {
          taken = k;
          break;
        }
      }
    }
    if (taken < candidates.size()) {
      const SortedFragment& frag = set.sorted_fragments[candidates[taken]];
      const std::string index = std::to_string(frag.fragment_index);
      op.memo_line(MemoId::ToolsLog, (confirmed ? "找到碎片号" : "找到未确定碎片号") + index);
      ++out.found;
      // Marking and recording at once lets the found fragment's claims reject conflicting
      // candidates in later gaps.
      set.tools.MarkInUse(frag.fragment_index);
      if (const Status recorded = RecordPageOwnership(set, source, frag.fragment_index + 1, frag.first_page, op); !recorded) {
        op.tell(recorded.error().message);
        op.memo_line(MemoId::ToolsLog, "get page info error,碎片号" + index);
        return out;
      }
    }
    op.pump();
  }
  op.memo_line(MemoId::ToolsLog, "本次找到碎片数量" + std::to_string(out.found) + "。二次查找完毕");
  if (out.found > 0) {
    FillChosenList(set);
    out.refilled = true;
  }
  return out;
}

void CheckChosenFragments(FragmentSet& set, const PageSource& source, Operator& op) {
  op.memo_clear(MemoId::ToolsLog);
  const ChosenList& list = set.tools.list;
  if (list.items.empty() || list.items[0].first_page != 0) return;
  if (!set.tools.map_prepared) {
    if (const Status prepared = PreparePageOwnershipMap(set, source, op); !prepared) {
      op.tell(prepared.error().message);
      return;
    }
  }
  const std::int64_t p = std::max<std::int32_t>(set.recorded_page_count, 0);
  const std::int64_t pfs_count =
      RoundedQuotient(static_cast<std::uint64_t>(p), kPfsInterval) + (p % kPfsInterval != 0 ? 1 : 0);
  const PageOwnershipMap& map = set.tools.map;
  // Only gaps between list items are checked, not the space after the last item.
  for (std::size_t i = 0; i + 1 < list.items.size(); ++i) {
    const std::int64_t a = list.items[i].end_page;
    const std::int64_t b = list.items[i + 1].first_page;
    if (b < a) {
      op.tell("error");
      return;
    }
    if (a == b) continue;
    for (std::int64_t k = 0; k < pfs_count; ++k) {
      // PFS pages sit at 1 and at each multiple of kPfsInterval; any inside the gap is reported
      // missing.
      const std::int64_t pfs = k == 0 ? 1 : k * kPfsInterval;
      if (a <= pfs && pfs < b) op.memo_line(MemoId::ToolsLog, "缺少重要的PFS页面" + std::to_string(pfs));
    }
    // Pages past the map's size are never reported; only pages the PFS marked allocated are listed
    // as missing.
    const std::int64_t stop = std::min(b, map.Size());
    for (std::int64_t q = std::max<std::int64_t>(a, 0); q < stop; ++q) {
      if (map.Get(q).allocation == 1) op.memo_line(MemoId::ToolsLog, "缺少页面" + std::to_string(q));
    }
  }
  op.memo_line(MemoId::ToolsLog, "检测完毕");
}

}  // namespace mdfs
