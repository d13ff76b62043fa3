// Steps 2 and 3: opening a fragment set and choosing its head file.
#include "ui/main_window_model.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <stdexcept>

#include "assemble/assembly.h"
#include "assemble/combine.h"
#include "assemble/deep_repair.h"
#include "assemble/follow_on_search.h"
#include "assemble/headless_head.h"
#include "assemble/page_output.h"
#include "assemble/second_search.h"
#include "core/convert.h"
#include "core/page.h"
#include "export/database_export.h"
#include "rows/column_code_pages.h"
#include "rows/catalog_loader.h"
#include "rows/table_browse.h"
#include "scan/boot_sector.h"
#include "scan/fragment_set_files.h"
#include "scan/scan_windows.h"
#include "scan/volume_info.h"

#include "ui/window_handling.h"

namespace mdfs::ui {

void MainWindowModel::PrepareToOpenSet() { mdfs::AlwaysAskForPageFile(ws_.set); }

void MainWindowModel::OpenSet() {
  Handle(true, [&] { RunOpenFragmentSet(c(Control::FileId).text); });
}

void MainWindowModel::RunOpenFragmentSet(const std::string& file_id_text) {
  std::string page_file_text = c(Control::PageFilePath).text;
  // A file id that is not a number ends the open after the page file and the head
  // files were taken: the window shows them all the same.
  AtExit show_set([&] {
    SetCaption(Control::PageFilePath, page_file_text);
    // The list holds this set's head files only; a head chosen from the set opened
    // before is no longer offered.
    ControlState& heads = c(Control::HeadFileList);
    heads.items = ws_.set.head_file_items;
    heads.item_is_caption.assign(heads.items.size(), false);
    // Each head file's tooltip names the database file it holds and its size.
    heads.item_tips.clear();
    for (std::size_t i = 0; i < heads.items.size(); ++i) {
      std::string& item = heads.items[i];
      if (const HeadlessHead* found = FindHeadlessHeadNamed(ws_.set, item)) {
        // Pages found without their file header: a head of its own kind, named by
        // what the assembly will do (rebuild page 0), its folder's path in the tooltip.
        const HeadlessHead& head = *found;
        heads.item_tips.push_back(item + ", " + HeadlessDataFileName(head) + ", " + std::to_string(head.size_pages * 8) + "KB");
        item = HeadlessCaption(head) + " (" + std::filesystem::path(item).filename().string() + ")";
        heads.item_is_caption[i] = true;
        continue;
      }
      const HeadFileFacts facts = DescribeHeadFile(item);
      heads.item_tips.push_back(facts.data_file_name.empty() ? std::string()
                                                             : facts.data_file_name + ", " +
                                                                   std::to_string(std::int64_t{facts.recorded_pages} * 8) + "KB");
    }
    if (heads.item_index >= static_cast<int>(heads.items.size()) ||
        (heads.item_index >= 0 && heads.items[static_cast<std::size_t>(heads.item_index)] != heads.text))
      heads.item_index = -1;
    if (std::find(heads.items.begin(), heads.items.end(), heads.text) == heads.items.end() && ws_.set.head_file_path.empty())
      heads.text.clear();
  });
  // Only the set a scan just wrote opens without asking for its page file.
  if (!ws_.set.auto_open_after_scan) {
    const std::optional<std::string> chosen = AskOpenPath("打开碎片文件(allmdf)", kDefaultPageFileName, DialogFiles::PageFile);
    if (!chosen) return;
    page_file_text = *chosen;
  }
  // A folder that is not a fragment set is refused before the open set is closed:
  // steps 3 and 4 keep what they had, and the operator learns what the folder lacks.
  if (const std::vector<std::string> lacking = MissingSetFiles(page_file_text, file_id_text); !lacking.empty()) {
    std::string names;
    for (const std::string& name : lacking) names += (names.empty() ? "" : ", ") + name;
    op_.tell("不是碎片集文件夹: " + SetDirectoryOf(Trim(page_file_text)) + "\n缺少: " + names);
    page_file_text = c(Control::PageFilePath).text;
    return;
  }
  set_open_ = false;
  const OpenSetOutcome outcome = OpenFragmentSet(ws_.set, page_file_text, file_id_text, op_);
  set_open_ = outcome.opened;
  if (outcome.show_grid) SetVisible(Control::FragmentGrid, true);
  // Steps 3 and 4 follow the set: the head file list once a set is open, the
  // assembly once one of its head files is chosen.
  SetEnabled(Control::HeadFileList, SetIsOpen());
  SetEnabled(Control::AssembleButton, false);
}

std::string MainWindowModel::ChosenHeadPath() const {
  const ControlState& heads = c(Control::HeadFileList);
  const auto index = static_cast<std::size_t>(heads.item_index);
  if (heads.item_index >= 0 && index < heads.items.size() && heads.items[index] == heads.text &&
      index < ws_.set.head_file_items.size())
    return ws_.set.head_file_items[index];
  return heads.text;
}

bool MainWindowModel::SetIsOpen() const { return set_open_ && ws_.set.page_file.is_open(); }

std::vector<std::string> MainWindowModel::MissingSetFiles(const std::string& page_file_path, const std::string& file_id_text) {
  namespace fs = std::filesystem;
  std::vector<std::string> lacking;
  const std::string path = Trim(page_file_path);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) lacking.push_back(path.empty() ? std::string(kDefaultPageFileName) : path);
  const std::string dir = SetDirectoryOf(path);
  if (!fs::is_regular_file(ClusterSizePath(dir), ec)) lacking.emplace_back(kClusterSizeFileName);
  // The fragment table of the wanted file id (a text that is not a number is
  // reported by the open itself).
  char* end = nullptr;
  const std::string id = Trim(file_id_text);
  const long file_id = std::strtol(id.c_str(), &end, 10);
  if (!id.empty() && end && *end == '\0') {
    const std::string table = FragmentTablePath(dir, static_cast<int>(file_id));
    if (!fs::is_regular_file(table, ec)) lacking.push_back(fs::path(table).filename().string());
  }
  return lacking;
}

void MainWindowModel::SelectHeadFile() {
  Handle(true, [&] {
    // The head file replaces the page source whether or not it proves valid.
    ForgetBrowsedTables();
    std::string data_file_name = c(Control::DataFileName).text;
    const SelectOutcome outcome = mdfs::ChooseHeadFile(ws_.set, ws_.page_source, ChosenHeadPath(), data_file_name,
                                                        ws_.browse.catalog.loading, op_);
    SetCaption(Control::DataFileName, data_file_name);
    if (outcome.enable_assembly_and_browse) {
      // Step 4 needs a set and a head file of it that opened.
      SetEnabled(Control::AssembleButton, SetIsOpen() && !ws_.set.head_file_path.empty());
      SetEnabled(Control::BrowseButton, true);
    }
    if (outcome.focus_assembly) focus_request_ = Control::AssembleButton;
    if (outcome.completed) ApplyListButtons();  // the refilled list waits for a sort by first page
  });
}

}  // namespace mdfs::ui
