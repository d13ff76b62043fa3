// Input layout:
//   0     1   options: bit 0 fill gaps with zero pages, bit 1 manual assembly (the
//             operator picks rows), bit 2 browse the set's tables
//   1     1   Yes/No answers, low bit first
//   2     1   row answers for the input box (low 2 bits: how many), each a u16 row
//             number; 0 answers "00000", which ends a manual choice
//   ...       the set's files, as entries: tag u8, length u32, then length bytes
//             (cut where the input ends). Tag low 2 bits: 0 page file "allmdf",
//             1 "sysinfo", 2 fragment table "ctlinfo1", 3 head file "hmdf<n>";
//             bit 2: the entry continues the file of the entry before; bit 3: no
//             bytes follow, the entry is `length` zero bytes (at most 1 MiB), so a
//             head file reaching page 32 needs no 200 KB of zero pages in the input
//
// The set is opened (step 2), its first head file chosen (step 3), and a data file
// written three ways: assembled, combined from what the second search finds, and
// from all pages. With bit 2 the set is browsed through its head and page files.
#include <algorithm>
#include <string>
#include <vector>

#include "assemble/assembly.h"
#include "assemble/combine.h"
#include "assemble/fragment_set.h"
#include "assemble/second_search.h"
#include "browse_every_table.h"
#include "core/convert.h"
#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "rows/catalog_loader.h"

namespace mdfs::fuzz {

namespace {

// The writers pad the output with zero pages up to the size recorded on page 0 of
// the head file. A recorded size far beyond the input only makes the run slow (the
// file-size cap of the scratch folder stops it in any case), so the run keeps it
// small; short of it, every gap and tail is still written.
constexpr std::int32_t kRecordedPagesCap = 256;

// Head files are named by the scan after their sector; here after their order.
constexpr std::size_t kHeadFileLimit = 4;
constexpr std::uint32_t kZeroRunLimit = 1 << 20;

bool ChooseFirstHead(FragmentSet& set, PageSource& source, const std::string& head, std::string& proposed,
                     Operator& op) {
  bool loading = false;
  const SelectOutcome chosen = ChooseHeadFile(set, source, head, proposed, loading, op);
  set.recorded_page_count = std::clamp(set.recorded_page_count, -kRecordedPagesCap, kRecordedPagesCap);
  return chosen.completed;
}

}  // namespace

void FuzzFragmentSet(const std::uint8_t* data, std::size_t size) {
  ClearScratch();
  InputReader in(data, size);
  const std::uint8_t options = in.U8();
  ScriptedAnswers op;
  for (std::uint8_t bits = in.U8(), i = 0; i < 8; ++i) op.answers.push_back(((bits >> i) & 1) != 0);
  for (int n = in.U8() & 3; n > 0; --n) {
    const std::uint16_t row = in.U16();
    op.inputs.push_back(row == 0 ? "00000" : std::to_string(row));
  }
  const std::string dir = ScratchDir();
  std::vector<std::string> heads;
  std::string name;
  while (in.Remaining() > 0) {
    const std::uint8_t tag = in.U8();
    const std::uint32_t length = in.U32();
    const std::vector<std::uint8_t> bytes =
        (tag & 8) ? std::vector<std::uint8_t>(std::min<std::uint32_t>(length, kZeroRunLimit), 0) : in.Bytes(length);
    if (!(tag & 4) || name.empty()) {
      switch (tag & 3) {
        case 0: name = "allmdf"; break;
        case 1: name = "sysinfo"; break;
        case 2: name = "ctlinfo1"; break;
        default:
          if (heads.size() >= kHeadFileLimit) {
            name.clear();
            continue;
          }
          name = "hmdf" + std::to_string(heads.size());
          heads.push_back(dir + name);
          break;
      }
      if (!WriteScratchFile(name, nullptr, 0)) return;
    }
    if (!AppendScratchFile(name, bytes.data(), bytes.size())) return;
  }

  FragmentSet set;
  if (!OpenFragmentSet(set, dir + "allmdf", "1", op).opened || heads.empty()) return;
  PageSource source;
  std::string proposed;
  ChooseFirstHead(set, source, heads[0], proposed, op);

  AssemblyOptions assembly;
  assembly.output_path = dir + "assembled.mdf";
  assembly.choose_next_row = [&op] { return op.input_text("", "", std::string(kEndOfChoice)); };
  assembly.fill_gaps = (options & 1) != 0;
  assembly.manual = (options & 2) != 0;
  bool loading = false;
  try {
    (void)AssembleDataFile(set, source, assembly, loading, op);
  } catch (const ConvertError&) {
    // A row answer naming a row without a fragment ends the run with this error,
    // which the window and the command line report; the pages written stay.
  }

  // A completed assembly opens its output as the page source: choose the head again.
  ChooseFirstHead(set, source, heads[0], proposed, op);
  for (int round = 0; round <= std::min(set.fragment_count, 8); ++round) {
    SortChosenList(set.tools.list, list_col::kFirstPage);
    if (SearchMissingFragments(set, source, op).found == 0) break;
  }
  SortChosenList(set.tools.list, list_col::kFirstPage);
  (void)CombineChosenFragments(set, source, dir + "combined.mdf", op);
  (void)WriteDataFileFromAllPages(set, source, dir + "allpages.mdf", op);

  if (options & 4) {
    BrowseState state;
    PageSource browse_source;
    if (BrowseFragmentSet(state, browse_source, op, set).loaded) BrowseEveryTable(state, browse_source, op);
  }
}

}  // namespace mdfs::fuzz
