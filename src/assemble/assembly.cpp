#include "assemble/assembly.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "assemble/allocation_rebuild.h"
#include "assemble/follow_on_step.h"
#include "assemble/fragment_index.h"
#include "assemble/headless_head.h"
#include "assemble/output_size.h"
#include "assemble/page_evidence.h"
#include "assemble/page_output.h"
#include "core/convert.h"
#include "core/page.h"
#include "core/rounding.h"
#include "scan/fragment_set_files.h"

namespace mdfs {

namespace {

using Status = AssemblyOutcome::Status;

// Head records of a set carry a lead-in beside each page; in manual mode without a
// head file flag the head is a plain data file of 8192-byte pages.
int HeadRecordSize(const FragmentSet& set, const AssemblyOptions& options) {
  return (!options.manual || set.head_file_flag) ? static_cast<int>(kPageRecordSize) : static_cast<int>(kPageSize);
}

// The output is written as "<name>.incomplete" and renamed only when the run
// completes; when it does not (a failure, an error, the operator), the pages
// written stay under that name and the operator is told where they are.
class AtExitSetAside {
 public:
  AtExitSetAside(PageOutput& out, const Status& status, Operator& op) : out_(out), status_(status), op_(op) {}
  AtExitSetAside(const AtExitSetAside&) = delete;
  AtExitSetAside& operator=(const AtExitSetAside&) = delete;
  ~AtExitSetAside() {
    if (status_ == Status::Completed && std::uncaught_exceptions() == 0) return;
    out_.Close();
    try {
      op_.memo_line(MemoId::ScanLog, "未完成,已写入的页保存为" + out_.written_path());
    } catch (...) {
      // The pages are kept under their name whatever happens; a memo line that cannot be shown is lost.
    }
  }

 private:
  PageOutput& out_;
  const Status& status_;
  Operator& op_;
};

class Assembler {
 public:
  Assembler(FragmentSet& set, PageSource& source, const AssemblyOptions& options, Operator& op)
      : set_(set), source_(source), options_(options), op_(op), last_(kPageSize, 0), lead_in_(kLeadInSize, 0) {}

  AssemblyOutcome Run(bool& catalog_loading);

 private:
  // Ends the run after telling the operator text.
  bool Fail(const std::string& text) {
    op_.tell(text);
    status_ = Status::Failed;
    return false;
  }
  bool Fail(const Error& error) { return Fail(ErrorText(error)); }
  bool WriteFailed() { return Fail(Error{"写入文件失败: " + out_.written_path() + ": " + out_.write_error()}); }
  bool CopyFailed(const CopyResult& c) {
    if (c.write_failed) return WriteFailed();
    return Fail(Error{"读取碎片文件失败page" + std::to_string(c.failed_record), c.failed_record});
  }
  void Log(const std::string& line) { op_.memo_line(MemoId::ScanLog, line); }
  void TakeLast(const std::vector<std::uint8_t>& record) {
    if (record.size() >= kPageSize) std::copy(record.begin(), record.begin() + kPageSize, last_.begin());
  }

  // A headless head: page 0 rebuilt as the file's first page (headless_head.h).
  bool StartHeadless();
  bool Search();
  bool Follow(int row, bool repair);
  bool CopyRow(int row);
  // Returns false on a stopping error; ended is set when the operator ended the search.
  bool OperatorChoice(bool& ended);
  bool FinalCheck();
  // A headless file: its allocation pages that were zero-filled, rebuilt from the
  // pages written (allocation_rebuild.h) and taken out of the zero runs.
  bool RebuildAllocationPages();
  std::string RebuiltMapsLine() const {
    return "分配页(PFS/GAM/SGAM)没有找到,已按找到的页重建: " + PageRangesText(rebuilt_maps_);
  }
  bool WriteReport(const std::string& path, AssemblyOutcome& outcome);
  // Zero pages for a gap obey the same plan as padding: never past what the set
  // supplies, whichever way the run was asked for (gap filling, the operator's row).
  bool AppendZeroRun(std::int64_t count) {
    if (count <= 0) return true;
    if (count > ZeroRunLimit(plan_) - written_) return Fail(ZeroRunRefused(written_ + count, plan_));
    last_rebuilt_ = false;
    zero_runs_.emplace_back(written_, written_ + count);
    evidence_.AddZeroFill(count);
    if (!out_.AppendZeros(count)) return WriteFailed();
    written_ += count;
    return true;
  }

  FragmentSet& set_;
  PageSource& source_;
  const AssemblyOptions& options_;
  Operator& op_;
  std::optional<FragmentIndex> index_;
  PageOutput out_;
  std::vector<std::uint8_t> last_;     // L: the page appended last
  std::vector<std::uint8_t> lead_in_;  // lead-in block of the fragment followed
  std::vector<std::uint8_t> record_;
  std::int64_t written_ = 0;           // W
  OutputSizePlan plan_;                // how far gaps and the tail may be filled
  std::vector<std::pair<std::int64_t, std::int64_t>> zero_runs_;  // zero pages written, [first, end)
  std::vector<std::pair<std::int64_t, std::int64_t>> rebuilt_maps_;  // allocation pages rebuilt, [first, end)
  std::int64_t unverified_ = 0;        // torn tails no attempt could complete
  bool size_agrees_ = false;           // page 0's recorded size equals the pages written
  std::int32_t recorded_ = 0;          // the size page 0 records, 0 when none
  std::uint16_t file_id_ = 0;          // the head's file id: fragments of other files are not taken
  PageEvidence evidence_;
  int head_record_size_ = static_cast<int>(kPageRecordSize);
  const HeadlessHead* headless_ = nullptr;  // the set's headless head, when chosen
  bool last_rebuilt_ = false;          // the page written last is the rebuilt file header
  Shortfall shortfall_;
  Status status_ = Status::Completed;
};

AssemblyOutcome Assembler::Run(bool& catalog_loading) {
  AssemblyOutcome outcome;
  const int record_size = HeadRecordSize(set_, options_);
  Result<BinaryFile> head_file = OpenAssemblyHead(set_, source_, options_);
  if (!head_file) {
    op_.tell(ErrorText(head_file.error()));
    outcome.status = Status::Failed;
    return outcome;
  }
  const BinaryFile* head_source = head_file->is_open() ? &*head_file : &source_.main_file;
  headless_ = ChosenHeadless(set_);
  const std::int64_t main_size = headless_ ? 0 : head_source->Size();
  file_id_ = headless_ ? headless_->file_id : FileIdOfPageZero(*head_source);
  const std::int64_t head_records =
      main_size > 0 ? RecordCount(static_cast<std::uint64_t>(main_size), static_cast<std::uint64_t>(record_size)) : 0;

  const std::string& path = options_.output_path;
  if (path.empty()) return outcome;
  outcome.output_path = path;
  plan_ = PlanOutputSize(set_);
  if (const mdfs::Status room = EnsureRoomForOutput(path, std::max(head_records, plan_.pages)); !room) {
    op_.tell(ErrorText(room.error()));
    outcome.status = Status::Failed;
    return outcome;
  }
  if (const mdfs::Status created = CreateOutputBesideSet(out_, path, set_, source_); !created) {
    op_.tell(ErrorText(created.error()));
    outcome.status = Status::Failed;
    return outcome;
  }

  head_record_size_ = record_size;
  // What a failed or interrupted run wrote is kept under another name, so that it
  // is never taken for a whole data file.
  AtExitSetAside set_aside(out_, status_, op_);
  CopyResult head;
  if (headless_) {
    if (!StartHeadless()) head.ok = false;
  } else {
    head = CopyPageRecords(*head_source, 0, head_records, record_size, out_, record_);
    written_ = head.records_read;
    evidence_.AddRecords(PageOrigin::Kind::Head, 0, 0, head.records_read);
  }
  if (!head.ok && headless_) {
    // StartHeadless said why.
  } else if (!head.ok) {
    CopyFailed(head);
  } else {
    TakeLast(record_);
    if (options_.manual) Log("追加文件成功,寻找第" + std::to_string(written_) + "页");
    if (const std::string line = UntrustedSizeLine(plan_); !line.empty()) Log(line);
    if (const std::string line = UnreachedRowsLine(plan_); !line.empty()) Log(line);
    if (Search() && FinalCheck() && WriteReport(path, outcome)) {
      // The report first, then the data file takes its name: a data file under its
      // final name always has its evidence beside it.
      if (const mdfs::Status committed = out_.Commit(); !committed) {
        Fail(Error{"写入文件失败: " + committed.error().message});
      } else {
        if (shortfall_.empty()) op_.tell("系统检查完毕,现在可以浏览表结构和数据。");
        const mdfs::Status opened = options_.manual ? mdfs::Status::Ok() : OpenDataFile(source_, path);
        if (!opened) op_.tell(opened.error().message);
        if (!options_.manual && opened) {
          source_.ClearExtraFiles();
          source_.record_size = static_cast<int>(kPageSize);
          catalog_loading = true;
          outcome.load_catalog = true;
        }
      }
    }
  }
  out_.Close();
  outcome.status = status_;
  outcome.pages_written = written_;
  outcome.shortfall = std::move(shortfall_);
  return outcome;
}

bool Assembler::StartHeadless() {
  const HeadlessHead& head = *headless_;
  if (head.boot_page_found) {
    Log(HeadlessCaption(head) + ",文件头按引导页和页数重建");
  } else {
    Log(HeadlessCaption(head) + ",文件头按页数重建");
  }
  if (head.clashing_pages > 0) Log(ClashLine(head));
  const std::vector<std::uint8_t> page0 =
      RebuildFileHeaderPage(head.file_id, static_cast<std::int32_t>(std::min<std::int64_t>(head.size_pages, INT32_MAX)));
  if (!out_.Append(page0)) return WriteFailed();
  evidence_.AddRecords(PageOrigin::Kind::Rebuilt, 0, 0, 1);
  written_ = 1;
  TakeLast(page0);
  last_rebuilt_ = true;
  return true;
}

bool Assembler::Search() {
  index_.emplace(set_.fragments);
  const std::function<bool(int)> belongs = RowsOfChosenHead(set_, RowsOfFile(set_, file_id_));
  for (;;) {
    const FollowOnStep step = NextFollowOn(*index_, written_, options_.manual, options_.fill_gaps, plan_, belongs);
    for (int row : step.foreign) {
      Log("第" + std::to_string(row) + "行的页属于另一个文件(文件ID不是" + std::to_string(file_id_) + "),不采用");
    }
    for (int row : step.candidates) {
      Log(std::to_string(step.sought) + "找到后续页信息,第" + std::to_string(row) + "行,页数目:" +
          std::to_string(set_.fragments.At(row).length));
    }
    const std::size_t c = step.candidates.size();
    if (c > 0) {
      Log(std::to_string(step.sought) + "找到符合条件的后续页信息,共" + std::to_string(c) + "行,其中页面数量超过1的有" +
          std::to_string(step.multi.size()) + "行");
    }
    if (step.action == FollowOnStep::Action::End) return true;
    if (step.action == FollowOnStep::Action::Choose) {
      if (options_.manual && c == 0) Log("没找到满足条件的后续碎片,请选择");
      if (c > 1) op_.tell("满足条件的后续碎片超过1个,请选择。");
      bool ended = false;
      if (!OperatorChoice(ended)) return false;
      if (ended) return true;
      continue;
    }
    if (step.gap) {
      Log("补零页" + std::to_string(written_) + "-" + std::to_string(step.sought - 1));
      if (!AppendZeroRun(step.sought - written_)) return false;
      std::fill(last_.begin(), last_.end(), 0);
    }
    // Across a filled gap the lead-in belongs to the page in front of the
    // fragment, which is a zero page here, not to the page written last.
    if (!Follow(step.follow, !step.gap)) return false;
  }
}

bool Assembler::Follow(int row, bool repair) {
  const int s = set_.cluster_sectors;
  // The rebuilt file header was never on the disk: no lead-in completes it.
  if (repair && s < 16 && !last_rebuilt_) {
    if (const mdfs::Status read = ReadLeadInBlock(set_.FragmentTablePath(), row - 1, lead_in_); !read) {
      op_.tell(read.error().message);
      out_.Close();
      return Fail("系统异常错误3");
    }
    const TailRepair repair = RepairTornTail(last_, lead_in_, s);
    if (!repair.taken()) ++unverified_;
    evidence_.TailOfLast(row, set_.fragments.At(row).start_sector, repair);
    if (!out_.OverwriteLast(last_)) return WriteFailed();
  }
  if (!CopyRow(row)) return false;
  Log("追加文件成功,寻找第" + std::to_string(written_) + "页");
  return true;
}

bool Assembler::CopyRow(int row) {
  const Fragment& fragment = set_.fragments.At(row);
  const std::int64_t end = fragment.end_record;
  const std::int64_t length = fragment.length;
  const CopyResult c = CopyPageRecords(set_.page_file, end - length, length, static_cast<int>(kPageRecordSize), out_, record_);
  written_ += c.records_read;
  last_rebuilt_ = false;
  evidence_.AddRecords(PageOrigin::Kind::Fragment, row, end - length, c.records_read);
  if (c.records_read > 0) TakeLast(record_);
  if (!c.ok) return CopyFailed(c);
  return true;
}

bool Assembler::OperatorChoice(bool& ended) {
  const std::string answer = options_.choose_next_row ? options_.choose_next_row() : std::string(kEndOfChoice);
  if (answer == kEndOfChoice) {
    ended = true;
    return true;
  }
  Log("选择行" + answer);
  int row = StrToInt(answer);
  const FragmentTable& table = set_.fragments;
  for (;;) {
    std::fill(last_.begin(), last_.end(), 0);
    const std::int64_t first = table.At(row).first_page;
    if (first > written_ && !AppendZeroRun(first - written_)) return false;
    const std::int32_t length = table.At(row).length;
    if (!CopyRow(row)) return false;
    Log(std::to_string(row) + "行,长度" + std::to_string(length) + "追加文件成功,寻找第" + std::to_string(written_) + "页");
    // A fragment that lies on the disk as far behind this one as its first page is
    // ahead continues the choice: the gap between them was never written.
    const int next = row + 1;
    if (!table.Holds(next)) break;
    const std::int64_t sectors = static_cast<std::int64_t>(table.At(next).start_sector) - table.At(row).start_sector;
    const std::int64_t pages = static_cast<std::int64_t>(table.At(next).first_page) - first;
    if (RoundHalfEven(static_cast<double>(sectors) / 16.0) != pages) break;
    row = next;
  }
  return true;
}

bool Assembler::FinalCheck() {
  if (options_.fill_gaps && !options_.manual && plan_.pages > written_) {
    Log("补零页" + std::to_string(written_) + "-" + std::to_string(plan_.pages - 1));
    if (!AppendZeroRun(plan_.pages - written_)) return false;
  }
  if (!out_.Flush() || out_.failed()) return WriteFailed();
  std::vector<std::uint8_t> page0(kPageSize);
  if (out_.ReadPage(0, page0) != kPageSize) return Fail(Error{"读取组合文件失败page0", 0});
  RestoreTornBits(page0);
  std::int32_t recorded = 0;
  if (FindFileSizeInPages(page0, recorded) == 0) {
    recorded_ = recorded;
    if (recorded == written_) {
      size_agrees_ = true;
    } else {
      op_.tell("警告,系统找到文件大小与文件实际大小有出入,实际字节数:" +
               std::to_string(static_cast<std::int64_t>(recorded) * static_cast<std::int64_t>(kPageSize)));
    }
    if (recorded > written_) shortfall_.Add("写入" + std::to_string(written_) + "/" + std::to_string(recorded) + "页");
  } else {
    shortfall_.Add("新文件第0页没有记录的文件大小,无法核对页数");
  }
  // Zero pages in use are judged by the file's own PFS pages only, before any is rebuilt.
  const std::int64_t zero_in_use = ZeroPagesMarkedInUse(out_, zero_runs_);
  if (headless_) {
    if (!RebuildAllocationPages()) return false;
    AddHeadlessShortfall(shortfall_, *headless_, zero_runs_);
    if (!rebuilt_maps_.empty()) shortfall_.Add(RebuiltMapsLine());
  }
  AddZeroPagesInUseShortfall(shortfall_, zero_in_use);
  // Ambiguous tails are counted with the other pages the evidence report does not prove.
  AddTailRepairShortfall(shortfall_, unverified_, 0);
  return true;
}

bool Assembler::RebuildAllocationPages() {
  std::vector<std::int64_t> lost;
  for (const auto& [first, end] : zero_runs_)
    for (const std::int64_t k : AllocationPagesIn(first, end)) lost.push_back(k);
  if (lost.empty()) return true;
  const ImpliedAllocation implied = GatherImpliedAllocation(
      written_, [&](std::int64_t k, MutableByteSpan into) { return out_.ReadPage(k, into) == kPageSize; });
  if (out_.failed()) return WriteFailed();
  std::vector<std::pair<std::int64_t, std::int64_t>> zero_left;
  for (const std::int64_t k : lost) {
    const std::optional<std::vector<std::uint8_t>> page = RebuildAllocationPage(k, file_id_, implied);
    if (!page) continue;
    if (!out_.OverwritePage(k, *page)) return WriteFailed();
    PageOrigin rebuilt;
    rebuilt.kind = PageOrigin::Kind::Rebuilt;
    evidence_.Replace(k, rebuilt);
    if (!rebuilt_maps_.empty() && rebuilt_maps_.back().second == k) {
      rebuilt_maps_.back().second = k + 1;
    } else {
      rebuilt_maps_.emplace_back(k, k + 1);
    }
  }
  // The zero runs less the pages rebuilt.
  for (const auto& [first, end] : zero_runs_) {
    std::int64_t from = first;
    for (const auto& [a, b] : rebuilt_maps_) {
      if (b <= from || a >= end) continue;
      if (a > from) zero_left.emplace_back(from, a);
      from = b;
    }
    if (from < end) zero_left.emplace_back(from, end);
  }
  zero_runs_ = std::move(zero_left);
  Log(RebuiltMapsLine());
  return true;
}

bool Assembler::WriteReport(const std::string& path, AssemblyOutcome& outcome) {
  // The head records are read from the set's own head file, as the assembly read
  // them (the page source may be a data file of an earlier assembly).
  BinaryFile head_file;
  if (head_record_size_ == static_cast<int>(kPageRecordSize) && !set_.head_file_path.empty())
    head_file = BinaryFile::OpenRead(set_.head_file_path);
  const EvidenceFiles files{head_file.is_open() ? &head_file : &source_.main_file, head_record_size_, &set_.page_file};
  out_.Close();
  const mdfs::Status report = WriteEvidenceReport(path, out_.written_path(), evidence_, files, recorded_, outcome.page_counts);
  outcome.report_written = report.ok();
  if (!report) return Fail(Error{"无法写入页面证据文件" + EvidenceReportPath(path) + ": " + report.error().message});
  AddPageShortfall(outcome.page_counts, shortfall_);
  // "Correct" only of a file that is whole: the size agreeing says nothing of its pages.
  // An incomplete file gets one account at the end; the size goes to the memo.
  if (size_agrees_ && shortfall_.empty()) op_.tell("正确,系统找到文件大小等于文件实际大小");
  if (size_agrees_ && !shortfall_.empty()) Log("系统找到文件大小等于文件实际大小");
  return true;
}

}  // namespace

Result<BinaryFile> OpenAssemblyHead(const FragmentSet& set, const PageSource& source, const AssemblyOptions& options) {
  if (HeadRecordSize(set, options) != static_cast<int>(kPageRecordSize) || HeadlessChosen(set)) return BinaryFile();
  const std::string head = set.head_file_path.empty() ? source.main_file.path() : set.head_file_path;
  if (const mdfs::Status ours = head.empty() ? mdfs::Status::Ok() : HeadOfAnotherSet(set, head); !ours) return ours.error();
  if (set.head_file_path.empty()) return BinaryFile();
  BinaryFile file = BinaryFile::OpenRead(set.head_file_path);
  if (!file.is_open()) return Error{"文件打开失败: " + set.head_file_path};
  return file;
}

AssemblyOutcome AssembleDataFile(FragmentSet& set, PageSource& source, const AssemblyOptions& options,
                                 bool& catalog_loading, Operator& op) {
  Assembler assembler(set, source, options, op);
  return assembler.Run(catalog_loading);
}

}  // namespace mdfs
