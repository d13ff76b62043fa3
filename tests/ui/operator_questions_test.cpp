// What the window asks before an operation starts: the same question, title and
// proposed name at the same point of each step, refusals that come before the
// question, and nothing written when the operator cancels. The operations ask
// nothing themselves; the window fills their options from the answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/fragment_set_builder.h"
#include "support/scripted_operator.h"
#include "support/temp_dir.h"
#include "ui/main_window_model.h"

namespace mdfs::ui {
namespace {

using test::FragmentSetBuilder;
using test::TempDir;

// Records the text questions and the files each dialog is about besides the dialogs.
class AskingOperator : public test::ScriptedOperator {
 public:
  const MainWindowModel* form = nullptr;
  std::vector<DialogFiles> files;
  std::vector<std::string> inputs_asked;
  std::optional<std::string> choose_open_path(std::string_view title, std::string_view name) override {
    files.push_back(form->dialog_files());
    return ScriptedOperator::choose_open_path(title, name);
  }
  std::optional<std::string> choose_save_path(std::string_view title, std::string_view name) override {
    files.push_back(form->dialog_files());
    return ScriptedOperator::choose_save_path(title, name);
  }
  std::string input_text(std::string_view caption, std::string_view prompt, std::string_view def) override {
    inputs_asked.push_back(std::string(caption) + "|" + std::string(prompt) + "|" + std::string(def));
    return ScriptedOperator::input_text(caption, prompt, def);
  }
};

std::set<std::string> FilesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A window started on a hand-built set: 40 head pages and one fragment, which
// with_set opens (step 2) and whose head file it chooses (step 3).
struct Window {
  TempDir tmp;
  FragmentSetBuilder b{tmp.dir()};
  AskingOperator op;
  MainWindowModel form{op};

  Window(bool with_set, std::int32_t fragment_first_page = 40) {
    b.recorded_pages = 50;
    b.Head(2048, 40).AddRun(fragment_first_page, 10, 5000);
    b.Write();
    op.form = &form;
    form.set_drive_list({});
    form.Start();
    form.SetExpertTools(true);
    if (with_set) {
      op.open_paths.push_back(b.page_file());
      form.PrepareToOpenSet();
      form.OpenSet();
      form.SelectItem(Control::HeadFileList, 0);
      form.SelectHeadFile();
    }
    op.dialogs.clear();
    op.files.clear();
    op.asked.clear();
    op.told.clear();
  }
};

TEST(WindowQuestions, EachStepAsksFirstAndACancelWritesNothing) {
  struct Case {
    const char* what;
    bool with_set;
    std::function<void(MainWindowModel&)> act;
    std::vector<std::string> asked;
    std::vector<std::string> dialogs;
    std::vector<DialogFiles> files;  // what each dialog is about (its filter)
    std::vector<std::string> told;
  };
  using enum DialogFiles;
  const Case cases[] = {
      {"scan", false, [](MainWindowModel& f) { f.ScanSource(); }, {}, {"save:保存MDF碎片信息,请确保空间足够|allmdf"}, {PageFile}, {}},
      {"NDF file id refused before the scan asks", false,
       [](MainWindowModel& f) {
         f.SetChecked(Control::NdfFile, true);
         f.SetText(Control::FileId, "1");
         f.ScanSource();
       },
       {}, {}, {}, {"NDF文件ID号必须大于1"}},
      {"open set", false,
       [](MainWindowModel& f) {
         f.PrepareToOpenSet();
         f.OpenSet();
       },
       {}, {"open:打开碎片文件(allmdf)|allmdf"}, {DialogFiles::PageFile}, {}},
      {"browse a data file", false, [](MainWindowModel& f) { f.LoadTables(); },
       {"直接从碎片文件查看请选是，从组合好的MDF文件或其他来源的MDF查看请选否"}, {"open:请选择MDF文件|"}, {DataFile}, {}},
      {"assemble", true, [](MainWindowModel& f) { f.AssembleDataFile(); }, {}, {"save:保存MDF文件|demo.mdf"}, {DataFile}, {}},
      {"combine", true,
       [](MainWindowModel& f) {
         f.SortChosenFragments(4);
         f.CombineChosenFragments();
       },
       {}, {"save:保存MDF文件,请注意别保存到原数据所在盘，防止覆盖|demo.mdf"}, {DataFile}, {}},
      {"combine without a list starting at the head", false, [](MainWindowModel& f) { f.CombineChosenFragments(); },
       {}, {}, {}, {}},
      {"data file from all pages", true, [](MainWindowModel& f) { f.WriteDataFileFromAllPages(); }, {},
       {"save:保存MDF文件|demo.mdf"}, {DataFile}, {}},
      {"follow-on search", true,
       [](MainWindowModel& f) {
         f.SetText(Control::FollowOnFrom, "1");
         f.FindFollowOn();
       },
       {"直接取最小请选是，从行范围看请选否"}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Window w(c.with_set);
    w.form.c(Control::ToolsLog).lines = {"from before"};
    const std::set<std::string> before = FilesIn(w.tmp.dir());
    c.act(w.form);
    EXPECT_EQ(w.op.asked, c.asked);
    EXPECT_EQ(w.op.dialogs, c.dialogs);
    EXPECT_EQ(w.op.files, c.files);
    EXPECT_EQ(w.op.told, c.told);
    EXPECT_EQ(FilesIn(w.tmp.dir()), before);
  }
}

// With "自动加手工" the operator names the next fragment where the candidates leave
// it open; the end answer closes the file after the head's pages.
TEST(WindowQuestions, ManualAssemblyAsksForTheNextRow) {
  Window w(true, 45);  // no fragment starts at page 40
  w.form.SetChecked(Control::ManualChoice, true);
  w.op.save_paths.push_back(w.tmp.file("out.mdf"));
  w.form.AssembleDataFile();
  EXPECT_EQ(w.op.dialogs, std::vector<std::string>{"save:保存MDF文件|demo.mdf"});
  EXPECT_EQ(w.op.inputs_asked, std::vector<std::string>{"下一个行号|Prompt|00000"});
  EXPECT_EQ(std::filesystem::file_size(w.tmp.file("out.mdf")), 40u * 8192);
}

}  // namespace
}  // namespace mdfs::ui
