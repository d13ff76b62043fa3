// The controls of the main window as the form is designed, before Start runs:
// kind, caption, bounds, parent and the states the design gives them.
#include "ui/main_window_model.h"

namespace mdfs::ui {

namespace {

using K = ControlKind;

ControlState Make(Control id, std::string name, K kind, std::string text, Bounds b) {
  ControlState c;
  c.id = id;
  c.name = std::move(name);
  c.kind = kind;
  c.text = std::move(text);
  c.bounds = b;
  return c;
}

ControlState Red(ControlState c) {
  c.red = true;
  return c;
}

ControlState In(Control parent, ControlState c) {
  c.parent = parent;
  return c;
}

ControlState ReadOnly(ControlState c) {
  c.read_only = true;
  return c;
}

ControlState Disabled(ControlState c) {
  c.enabled = false;
  return c;
}

ControlState Checked(ControlState c) {
  c.checked = true;
  return c;
}

}  // namespace

void MainWindowModel::BuildControls() {
  // Version group (top left). The three version buttons are never enabled; the
  // catalogue loader checks the one that matches the database it reads.
  add(Make(Control::VersionGroup, "GroupBox1", K::GroupBox, "(SQL VER)文件版本选择", {0, 0, 313, 41}));
  add(In(Control::VersionGroup, Disabled(Checked(Make(Control::Version2000, "rd2000", K::RadioButton, "SQL7/SQL2000", {8, 16, 99, 17})))));
  add(In(Control::VersionGroup, Disabled(Make(Control::Version2005, "rd2005", K::RadioButton, "SQL2005", {120, 16, 77, 17}))));
  add(In(Control::VersionGroup, Disabled(Make(Control::Version2008, "rd2008", K::RadioButton, "SQL2008", {218, 16, 78, 17}))));
  // Beside the group's title, over the version buttons: the product and version
  // number of the loaded data file ("SQL Server 2019 (904)"), empty until one loads.
  // The buttons name only the catalogue form that is read.
  add(Make(Control::VersionFound, "Label17", K::Label, "", {150, 0, 160, 14}));

  // Step 1: the scan.
  add(Red(Make(Control::Step1Title, "Label4", K::Label, "(step1)第一步：请扫描SQL数据文件所在逻辑驱动盘", {0, 45, 313, 18})));
  add(Make(Control::SourceTitle, "Label1", K::Label, "扫描的逻辑盘(logic driver)", {0, 66, 153, 13}));
  add(Make(Control::SourceBox, "ComboBox1", K::ComboBox, "", {152, 62, 97, 21}));
  add(Make(Control::FileSystemKind, "Label5", K::Label, "NTFS", {259, 64, 28, 13}));
  add(Make(Control::SourceKind, "Label16", K::Label, "", {256, 80, 44, 13}));
  add(Make(Control::LossCauseTitle, "Label6", K::Label, "(cause by)文件丢失原因", {0, 87, 137, 13}));
  add(Checked(Make(Control::LossDeleted, "RadioButton1", K::RadioButton, "(deleted)数据库文件删除恢复", {49, 100, 190, 17})));
  add(Make(Control::LossFormatted, "RadioButton2", K::RadioButton, "(format/ghost)格式化或分区导致文件丢失", {48, 119, 260, 17}));
  add(Make(Control::FreeClustersOnly, "CheckBox2", K::CheckBox, "(scan free secs)只扫描空闲簇", {0, 139, 225, 17}));
  add(Make(Control::NdfFile, "CheckBox1", K::CheckBox, "查找NDF文件,文件ID", {0, 160, 153, 17}));
  add(ReadOnly(Make(Control::FileId, "edtid", K::Edit, "1", {160, 155, 57, 21})));
  add(Disabled(Make(Control::ScanButton, "Button2", K::Button, "1 scandisk(开始扫描)", {0, 181, 297, 25})));

  // Steps 2 to 4.
  add(Red(Make(Control::Step2Title, "Label13", K::Label, "(step2)第二步：打开以前扫描好的碎片文件", {1, 210, 297, 21})));
  add(Make(Control::OpenSetButton, "Button6", K::Button, "2 (open saved file)打开碎片文件", {0, 226, 297, 23}));
  add(Red(Make(Control::Step3Title, "Label14", K::Label, "(step3)第三步：从列表选择扫描得到的文件", {2, 256, 297, 21})));
  add(Make(Control::HeadFileList, "ComboBox2", K::ComboBox, "3 (select a file)选择扫描得到的数据库文件", {0, 272, 302, 21}));
  add(Red(Make(Control::Step4Title, "Label15", K::Label, "(step4)第四步：开始组合MDF文件", {2, 296, 297, 21})));
  // Assembly option: pages no fragment supplies are written as zero pages, so the
  // pages after a gap still land at their own offsets. Checked at start.
  add(Make(Control::FillGaps, "CheckBox5", K::CheckBox, "缺页补零", {214, 301, 88, 17}));
  // Assembly option: after writing, complete damaged pages from the source of
  // step 1 (deep repair). Unchecked at start; beside the button it changes.
  add(Disabled(Make(Control::AssembleButton, "Button3", K::Button, "4 create mdf file(生成MDF文件)", {0, 323, 222, 25})));
  add(Make(Control::DeepRepair, "CheckBox6", K::CheckBox, "深度修复", {228, 327, 76, 17}));

  // Progress.
  add(Make(Control::SourceSectorsTitle, "Label2", K::Label, "磁盘扇区总数(total sectors)", {-1, 364, 162, 13}));
  add(ReadOnly(Make(Control::SourceSectors, "Edit1", K::Edit, "", {161, 359, 121, 21})));
  add(Make(Control::ScanSectorTitle, "Label3", K::Label, "已经扫描数量(sectors done)", {-1, 389, 154, 13}));
  add(ReadOnly(Make(Control::ScanSector, "edtsec", K::Edit, "", {161, 382, 121, 21})));
  add(Make(Control::ScanLog, "Memo1", K::Memo, "", {0, 408, 297, 177}));
  add(Make(Control::Progress, "Gauge", K::Gauge, "", {317, 574, 308, 25}));

  // Browsing. The fragment grid lies under the table tree and the row grid; the
  // actions that show the catalogue hide it.
  add(ReadOnly(Make(Control::PageFilePath, "edtspfile", K::Edit, "", {320, 7, 257, 21})));
  ControlState b5 = Make(Control::BrowseButton, "Button5", K::Button, "(get data from saved file or a mdf file)从碎片或MDF文件浏览数据", {584, 6, 409, 25});
  b5.bold = true;
  add(b5);
  // Beside the browse button: exports the loaded database. Enabled once a catalogue
  // has loaded; above the fragment tools' "分析该文件" so both stay clickable.
  add(Make(Control::ExportButton, "Button14", K::Button, "导出数据库(export)", {997, 3, 140, 21}));
  add(ReadOnly(Make(Control::DataFileName, "edtfilename", K::Edit, "", {320, 33, 257, 21})));
  // Under the browse button: the code page of single-byte text, each column's
  // collation (the first item) or one code page for every column, as the command
  // line's --codepage chooses.
  add(Make(Control::CodePageTitle, "Label18", K::Label, "代码页", {584, 37, 60, 13}));
  ControlState cb4 = Make(Control::CodePageBox, "ComboBox4", K::ComboBox, "", {650, 33, 170, 21});
  cb4.editable = false;
  add(cb4);
  add(Make(Control::ShowRowsButton, "Button7", K::Button, "get selected table data(浏览表数据)", {321, 64, 193, 25}));
  add(Red(Make(Control::TableName, "Label12", K::Label, "", {712, 72, 121, 13})));
  add(Make(Control::RowsShownTitle, "Label10", K::Label, " 记录数", {835, 74, 48, 13}));
  add(Make(Control::RowsShown, "Edit2", K::Edit, "", {890, 72, 73, 21}));
  add(Make(Control::RowsTitle, "Label9", K::Label, "", {970, 72, 22, 13}));
  add(Make(Control::TableTree, "TreeView1", K::TreeView, "", {312, 92, 121, 473}));
  add(Make(Control::RowGrid, "StringGrid1", K::StringGrid, "", {440, 93, 537, 474}));
  ControlState g2 = Make(Control::FragmentGrid, "StringGrid2", K::StringGrid, "", {312, 92, 665, 471});
  g2.column_widths = {64, 123, 82, 108, 82};
  add(g2);
  add(Make(Control::NextRowsButton, "Button4", K::Button, "next 5000 rows(下一部分数据)", {784, 576, 193, 25}));
  // Right of the code page box: the row grid with the table's deleted rows as well
  // (ghosts, records in free space, old images), each with its state and place.
  add(Make(Control::DeletedRowsToggle, "CheckBox7", K::CheckBox, "显示已删除的行", {830, 35, 150, 17}));
  // In the row grid's place while a view, procedure, function or trigger is chosen.
  ControlState def = ReadOnly(Make(Control::DefinitionView, "MemoDef", K::TextView, "", {440, 93, 537, 474}));
  def.visible = false;
  add(def);
  // Over the row grid while a table read by an inferred layout is shown: the records
  // the layout rests on and the columns whose type stayed a guess.
  ControlState note = Make(Control::InferredNote, "LabelInferred", K::Label, "", {440, 93, 537, 17});
  note.visible = false;
  add(note);
  ControlState cb3 = Make(Control::PartitionBox, "ComboBox3", K::ComboBox, "partition", {720, 584, 57, 21});
  cb3.editable = false;
  cb3.enabled = false;
  cb3.visible = false;
  add(cb3);

  // Fragment tools, hidden by Start.
  add(Make(Control::FollowOnFrom, "edtbegin", K::Edit, "", {744, 32, 65, 21}));
  add(Make(Control::FollowOnButton, "Button9", K::Button, " findrow", {816, 32, 75, 25}));
  add(Make(Control::ContinuationCheck, "CheckBox3", K::CheckBox, "连续块判断", {616, 34, 97, 17}));
  add(Make(Control::ManualChoice, "CheckBox4", K::CheckBox, "自动加手工", {536, 64, 97, 17}));
  add(Make(Control::AllPagesButton, "Button10", K::Button, "createdatafile", {630, 60, 75, 25}));
  add(Make(Control::AnalyseButton, "Button11", K::Button, "分析该文件", {992, 24, 97, 25}));
  add(Disabled(Make(Control::SecondSearchButton, "Button12", K::Button, "二次查找遗漏碎片", {992, 56, 105, 25})));
  add(Disabled(Make(Control::CheckPagesButton, "Button13", K::Button, "全面检查页面", {1008, 88, 97, 25})));
  add(Disabled(Make(Control::CombineButton, "Button8", K::Button, "组合MDF", {992, 128, 73, 25})));
  add(Make(Control::ToolsLog, "Memo3", K::Memo, "", {984, 200, 145, 393}));
  ControlState lv = Make(Control::ChosenFragmentList, "ListView4", K::ListView, "", {360, 272, 577, 281});
  lv.columns = {"序号", "开始扇区", "结束扇区", "碎片大小(KB)", "起始页面号", "结束页面号", "备注"};
  lv.column_widths = {50, 100, 100, 100, 100, 100, 300};
  add(lv);

  // Bottom: About box and three notes for the operator.
  add(Make(Control::HelpButton, "Button1", K::Button, "ABOUT(关于Quorrin)", {8, 640, 115, 25}));
  ControlState l8 = Red(Make(Control::SaveElsewhereNote, "Label8", K::Label, "扫描结果请保存到其他磁盘", {0, 587, 169, 20}));
  ControlState l7 = Red(Make(Control::RecoveryNote, "Label7", K::Label,
                        "注意:恢复完成前请勿向丢失数据的磁盘写入任何文件,碎片文件和组合生成的MDF文件请保存到其他磁盘",
                        {0, 611, 977, 25}));
  ControlState l11 = Red(Make(Control::NoServerNote, "Label11", K::Label, "组合完成后可直接浏览表结构和数据,无需数据库服务器", {400, 643, 553, 16}));
  for (ControlState* l : {&l8, &l7, &l11}) {
    l->bold = true;
    add(*l);
  }
}

}  // namespace mdfs::ui
