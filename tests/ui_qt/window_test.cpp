// The Qt window: every control drawn as the form model says, real widget events
// reaching the handlers, dialogs answered by a script.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QClipboard>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>

#include "core/translation.h"
#include "support/corpus.h"

#include "support/fragment_set_builder.h"
#include "support/scripted_operator.h"
#include "support/temp_dir.h"
#include "support/zeroed_catalogue.h"
#include "ui/qt/automation.h"
#include "ui/qt/grid_models.h"
#include "ui/qt/main_window.h"

using mdfs::test::ScriptedOperator;
using mdfs::ui::Control;
using mdfs::ui::ControlState;
using mdfs::ui::ControlKind;
using mdfs::ui::MainWindowModel;
using mdfs::ui::qt::MainWindow;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A fragment set in dir whose head file holds every page of a corpus data file (as
// a scan writes a file that lay in one piece): hmdf100, an empty page file and
// fragment table, and the cluster size 8.
void WriteWholeFileSet(const std::string& dir, const std::string& data_file) {
  const auto bytes = mdfs::test::ReadWholeFile(data_file);
  std::ofstream head(dir + "hmdf100", std::ios::binary);
  for (std::size_t page = 0; page * 8192 < bytes.size(); ++page) {
    head.write(reinterpret_cast<const char*>(bytes.data() + page * 8192), 8192);
    const std::int32_t sector = static_cast<std::int32_t>(100 + page * 16);
    const char le[4] = {char(sector), char(sector >> 8), char(sector >> 16), char(sector >> 24)};
    head.write(le, 4);
  }
  std::ofstream(dir + "allmdf", std::ios::binary).close();
  std::ofstream(dir + "ctlinfo1", std::ios::binary).close();
  std::ofstream(dir + "sysinfo", std::ios::binary).write("\x08\x00", 2);
}

QString WidgetText(QWidget* w) {
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentIndex() < 0 && !c->isEditable() ? c->placeholderText() : c->currentText();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  return {};
}

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { mdfs::ui::qt::ApplyWindowStyle(); }

  // Every control of the form has its widget, at its bounds, with its caption and
  // its initial visible/enabled/checked state.
  void buildsEveryControlInItsInitialState() {
    MainWindow w({"/dev/sdx1"});
    w.show();
    QCOMPARE(w.windowTitle(), Q(std::string(MainWindowModel::kCaption)));
    // The start arrangement, or as much as the screen shows (the canvas scrolls).
    // The title bar counts: the height leaves room for it on a small screen.
    const QSize avail = w.screen()->availableGeometry().size();
    QCOMPARE(w.width(), std::min(1148, avail.width()));
    QVERIFY(w.height() <= std::min(709, avail.height()) && w.height() >= std::min(709, avail.height() - 40));
    QCOMPARE(w.canvas()->size(), QSize(1148, 709));
    for (const ControlState& c : w.form().controls()) {
      QWidget* x = w.widget(c.id);
      QVERIFY2(x, c.name.c_str());
      // The fragment tools live in their own panel.
      if (std::find(MainWindowModel::HiddenTools().begin(), MainWindowModel::HiddenTools().end(), c.id) !=
          MainWindowModel::HiddenTools().end()) {
        QCOMPARE(x->parentWidget(), w.expert_panel());
        continue;
      }
      // The definition view takes the row grid's place in the splitter, hidden until
      // a schema object is chosen.
      if (c.id == Control::DefinitionView) {
        QVERIFY(!x->isVisibleTo(&w));
        continue;
      }
      // So does the note over the row grid until an inferred table is chosen.
      if (c.id == Control::InferredNote) {
        QVERIFY(!x->isVisibleTo(&w));
        continue;
      }
      const QRect r(x->parentWidget() == w.canvas() || c.parent != Control::Window ? x->pos() : x->mapTo(w.canvas(), QPoint(0, 0)),
                    x->size());
      QCOMPARE(r.left(), c.bounds.left);
      QVERIFY2(std::abs(r.top() - c.bounds.top) <= 1, c.name.c_str());  // the splitter aligns tree and grid
      if (c.id == Control::TableTree || c.id == Control::RowGrid) {
        // Tree and row grid share the height of the splitter between them.
        QCOMPARE(r.width(), c.bounds.width);
      } else if (c.kind == ControlKind::Label || c.kind == ControlKind::CheckBox || c.kind == ControlKind::RadioButton ||
                 c.kind == ControlKind::Button) {
        // As designed, or wider where the caption needs it.
        QVERIFY2(r.width() >= c.bounds.width && r.width() >= x->sizeHint().width(), c.name.c_str());
        if (c.kind == ControlKind::Button) QCOMPARE(r.height(), c.bounds.height);
      } else {
        QCOMPARE(r.size(), QSize(c.bounds.width, c.bounds.height));
      }
      QVERIFY2(x->isVisibleTo(&w) == c.visible, c.name.c_str());
      // (the hidden tools were checked above: they are in the panel)
      QVERIFY2(x->isEnabled() == c.enabled || c.parent != Control::Window, c.name.c_str());
      if (c.kind != ControlKind::Memo && c.kind != ControlKind::StringGrid && c.kind != ControlKind::TreeView &&
          c.kind != ControlKind::ListView && c.kind != ControlKind::Gauge) {
        QCOMPARE(WidgetText(x), Q(c.text));
      }
      if (auto* b = qobject_cast<QAbstractButton*>(x); b && b->isCheckable()) QCOMPARE(b->isChecked(), c.checked);
    }
    // A few states spelled out: the drive box, the disabled steps, the tree root.
    auto* drives = static_cast<QComboBox*>(w.widget(Control::SourceBox));
    QCOMPARE(drives->count(), 2);
    QCOMPARE(drives->itemText(1), QString("img文件"));
    QVERIFY(!w.widget(Control::ScanButton)->isEnabled());
    QVERIFY(!w.widget(Control::AssembleButton)->isEnabled());
    QVERIFY(w.widget(Control::OpenSetButton)->isEnabled());
    QVERIFY(w.widget(Control::BrowseButton)->font().bold());
    QCOMPARE(w.widget(Control::Step1Title)->palette().color(QPalette::WindowText), QColor(Qt::red));
    auto* tree = static_cast<QTreeWidget*>(w.widget(Control::TableTree));
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->text(0), QString("sysobjects"));
    auto* list = static_cast<QTreeView*>(w.widget(Control::ChosenFragmentList));
    QCOMPARE(list->model()->columnCount(), 7);
    QCOMPARE(list->model()->headerData(6, Qt::Horizontal).toString(), QString("备注"));
    QCOMPARE(list->columnWidth(6), 300);
    // Before a set opens or a table is read, the grids show no empty header row.
    QCOMPARE(static_cast<QTableView*>(w.widget(Control::FragmentGrid))->model()->columnCount(), 0);
    QCOMPARE(static_cast<QTableView*>(w.widget(Control::RowGrid))->model()->columnCount(), 0);
  }

  // Ctrl+Shift+H shows the fragment tools and hides them again.
  void expertShortcutTogglesTheHiddenTools() {
    MainWindow w({});
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!w.widget(Control::ToolsLog)->isVisible());
    QTest::keyClick(&w, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    for (Control name : MainWindowModel::HiddenTools()) {
      QVERIFY2(w.widget(name)->isVisible(), w.form().c(name).name.c_str());
    }
    QTest::keyClick(&w, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(!w.widget(Control::ToolsLog)->isVisible());
  }

  // Real widget events reach the handlers; their dialogs go to the script.
  void widgetEventsRunTheHandlers() {
    mdfs::test::TempDir dir;
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    MainWindow w({"/dev/sdx1"});
    ScriptedOperator op;
    w.SetDialogOperator(&op);
    w.show();

    // The image item, dialog cancelled: nothing opens, nothing is said.
    auto* drives = static_cast<QComboBox*>(w.widget(Control::SourceBox));
    drives->setCurrentIndex(1);
    emit drives->activated(1);
    QCOMPARE(op.dialogs.size(), std::size_t{1});
    QCOMPARE(Q(op.dialogs[0]), QString("open:请选择img文件|"));
    QVERIFY(op.told.empty());

    // The NDF box: a click checks it and opens the file id for editing.
    QTest::mouseClick(w.widget(Control::NdfFile), Qt::LeftButton);
    auto* id = static_cast<QLineEdit*>(w.widget(Control::FileId));
    QCOMPARE(id->text(), QString("3"));
    QVERIFY(!id->isReadOnly());
    QTest::keyClicks(id, "2");
    QCOMPARE(w.form().c(Control::FileId).text, std::string("32"));

    // The About box.
    QTest::mouseClick(w.widget(Control::HelpButton), Qt::LeftButton);
    QVERIFY(Q(op.told.back()).startsWith("提示\n1\\"));
    std::filesystem::current_path(saved);
  }

  // Open a saved set, choose its head file, browse a table: every step a click on
  // a real widget, every dialog answered by the script.
  void opensASetChoosesAHeadAndBrowsesATable() {
    mdfs::test::TempDir dir;
    const std::string data = mdfs::test::CorpusPath("v539_catalog_ajt13a.mdf");
    QVERIFY(!data.empty());
    WriteWholeFileSet(dir.dir(), data);

    MainWindow w({});
    ScriptedOperator op;
    w.SetDialogOperator(&op);
    w.show();

    // Step 2: the open dialog (also right after a scan opened a set by itself: the
    // operator's click focuses the button first), then the head file listed, the
    // fragment grid shown.
    w.form().workspace().set.auto_open_after_scan = true;
    op.open_paths.push_back(dir.file("allmdf"));
    QTest::mouseClick(w.widget(Control::OpenSetButton), Qt::LeftButton);
    QCOMPARE(Q(op.dialogs.back()).startsWith("open:"), true);
    QCOMPARE(static_cast<QLineEdit*>(w.widget(Control::PageFilePath))->text(), Q(dir.file("allmdf")));
    auto* heads = static_cast<QComboBox*>(w.widget(Control::HeadFileList));
    QCOMPARE(heads->count(), 1);
    QCOMPARE(heads->itemText(0), Q(dir.file("hmdf100")));
    QVERIFY(w.widget(Control::FragmentGrid)->isVisible());
    auto* grid2 = static_cast<QTableView*>(w.widget(Control::FragmentGrid));
    QCOMPARE(grid2->model()->headerData(0, Qt::Horizontal).toString(), QString("碎片"));
    QCOMPARE(grid2->columnWidth(1), 123);

    // Typing into the box and pressing Return chooses nothing; the text is kept.
    const auto told = op.told.size();
    heads->lineEdit()->clear();
    QTest::keyClicks(heads->lineEdit(), "/no/such/hmdf1");
    QTest::keyClick(heads->lineEdit(), Qt::Key_Return);
    QCOMPARE(op.told.size(), told);
    QCOMPARE(w.form().c(Control::HeadFileList).text, std::string("/no/such/hmdf1"));

    // Step 3: choosing the head file reports the data file and enables step 4.
    heads->setCurrentIndex(0);
    emit heads->activated(0);
    QVERIFY(Q(op.told.back()).startsWith("对应数据文件名:"));
    QVERIFY(Q(op.told.back()).endsWith(",大小1024KB"));
    QVERIFY(w.widget(Control::AssembleButton)->isEnabled());

    // The fragment tools: the list holds the head item; a click on the header
    // "起始页面号" sorts it and enables combining, second search and page check.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    auto* list = static_cast<QTreeView*>(w.widget(Control::ChosenFragmentList));
    QVERIFY(list->isVisible());
    QCOMPARE(list->model()->rowCount(), 1);
    QCOMPARE(list->model()->data(list->model()->index(0, 5)).toString(), QString("128"));
    QVERIFY(!w.widget(Control::CombineButton)->isEnabled());
    QHeaderView* header = list->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(4) + 5, 5));
    QVERIFY(w.widget(Control::CombineButton)->isEnabled());
    QVERIFY(w.widget(Control::SecondSearchButton)->isEnabled());
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(3) + 5, 5));
    QVERIFY(!w.widget(Control::CheckPagesButton)->isEnabled());
    const QPoint item = list->visualRect(list->model()->index(0, 0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item);  // a double click starts as a click
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, item);
    QVERIFY(!list->isVisible());
    QTest::keyClick(&w, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);

    // Browse the set (Yes): the tables appear in the tree, the fragment grid goes.
    op.answers.push_back(true);
    QTest::mouseClick(w.widget(Control::BrowseButton), Qt::LeftButton);
    QVERIFY(!w.widget(Control::FragmentGrid)->isVisible());
    auto* tree = static_cast<QTreeWidget*>(w.widget(Control::TableTree));
    QTreeWidgetItem* root = tree->topLevelItem(0);
    QVERIFY(root);
    QCOMPARE(root->text(0), QString("sysobjects"));
    QTreeWidgetItem* track = nullptr;
    for (int i = 0; i < root->childCount(); ++i) {
      if (root->child(i)->text(0) == "Track") track = root->child(i);
    }
    QVERIFY(track);

    // Select the table in the tree, then show its rows.
    QVERIFY(!w.widget(Control::ShowRowsButton)->isEnabled());
    tree->setCurrentItem(track);
    QCOMPARE(static_cast<QLabel*>(w.widget(Control::TableName))->text(), QString("Track"));
    QVERIFY(w.widget(Control::ShowRowsButton)->isEnabled());
    QTest::mouseClick(w.widget(Control::ShowRowsButton), Qt::LeftButton);
    auto* grid = static_cast<QTableView*>(w.widget(Control::RowGrid));
    QCOMPARE(grid->model()->rowCount(), 19);  // the grid's empty last row is not drawn
    QCOMPARE(grid->model()->data(grid->model()->index(0, 0)).toString(), QString("1"));
    QCOMPARE(static_cast<QLineEdit*>(w.widget(Control::RowsShown))->text(), QString("19"));
    QVERIFY(!w.widget(Control::NextRowsButton)->isEnabled());
  }

  // A scan lets the window redraw and take clicks: the sector field moves while it
  // runs, a click on the open-set button is answered with the busy message, closing asks
  // whether to stop (answered No: the scan goes on).
  void scanKeepsTheWindowAliveAndRefusesNestedActions() {
    mdfs::test::TempDir dir;
    {
      // Written out, not a sparse file: the scan skips the holes of a sparse one and
      // would end without letting the window work.
      std::ofstream image(dir.file("disk.img"), std::ios::binary);
      const std::string mib(1 << 20, '\0');
      for (int i = 0; i < 64; ++i) image << mib;
    }

    struct Probe : ScriptedOperator {
      MainWindow* w = nullptr;
      QStringList sectors;
      bool acted = false;
      bool closed = true;
      void pump() override {
        ScriptedOperator::pump();
        sectors << static_cast<QLineEdit*>(w->widget(Control::ScanSector))->text();
        if (acted || sectors.size() < 100) return;
        acted = true;
        QTest::mouseClick(w->widget(Control::OpenSetButton), Qt::LeftButton);
        closed = w->close();
      }
    } op;
    MainWindow w({});
    op.w = &w;
    w.SetDialogOperator(&op);
    w.show();
    QTest::qWait(30);

    op.open_paths.push_back(dir.file("disk.img"));
    op.answers.push_back(false);  // a whole disk: the scan starts at once
    op.save_paths.push_back(dir.file("allmdf"));
    auto* drives = static_cast<QComboBox*>(w.widget(Control::SourceBox));
    drives->setCurrentIndex(0);
    emit drives->activated(0);

    QVERIFY(op.acted);
    QVERIFY(!op.closed);
    QCOMPARE(std::count(op.told.begin(), op.told.end(), std::string(MainWindowModel::kBusyMessage)), 1);
    QCOMPARE(op.asked.size(), std::size_t{2});  // the image kind, then whether to stop and close
    QVERIFY(op.dialogs.size() == 2);  // the image and the save dialog; no open dialog of the open-set button
    QVERIFY(std::any_of(op.sectors.begin(), op.sectors.end(), [](const QString& s) { return !s.isEmpty(); }));
    QCOMPARE(Q(op.told.back()), QString("未找到MDF文件"));
    QCOMPARE(static_cast<QLineEdit*>(w.widget(Control::SourceSectors))->text(), QString::number(64 << 11));
    QVERIFY(w.widget(Control::ScanButton)->isEnabled());
    QVERIFY(w.isVisible());
  }

  // The window's own dialogs: captions, texts, buttons and proposed names as the
  // operations give them, answered by a timer that acts on the modal dialog.
  // Stop ends a scan of a large sparse image within a second; the window works on.
  void stopEndsAScanAtOnce() {
    mdfs::test::TempDir dir;
    {
      // Data at the start (the scan skips the holes of a sparse file), then a hole up
      // to 16 GiB: the scan is long, and Stop comes while it reads the data.
      std::ofstream img(dir.file("big.img"), std::ios::binary);
      const std::string chunk(1 << 20, '\x01');
      for (int i = 0; i < 256; ++i) img.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    std::filesystem::resize_file(dir.file("big.img"), std::uintmax_t{16} << 30);
    struct Stopper : ScriptedOperator {
      MainWindow* w = nullptr;
      int pumps = 0;
      QElapsedTimer since_stop;
      void pump() override {
        ScriptedOperator::pump();
        if (++pumps == 50) {
          QVERIFY(w->stop_button()->isEnabled());
          since_stop.start();
          QTest::mouseClick(w->stop_button(), Qt::LeftButton);
        }
      }
    } op;
    MainWindow w({});
    op.w = &w;
    w.SetDialogOperator(&op);
    w.show();
    op.open_paths.push_back(dir.file("big.img"));
    op.answers.push_back(false);  // a whole disk: the scan starts at once
    op.save_paths.push_back(dir.file("allmdf"));
    auto* drives = static_cast<QComboBox*>(w.widget(Control::SourceBox));
    emit drives->activated(0);
    QVERIFY(op.since_stop.isValid());
    QVERIFY2(op.since_stop.elapsed() < 1000, std::to_string(op.since_stop.elapsed()).c_str());
    QCOMPARE(w.form().activity(), mdfs::ui::Activity::None);
    QVERIFY(!w.stop_button()->isEnabled());
    // The memo says the scan stopped, where, and which set it left.
    const auto& memo = w.form().c(Control::ScanLog).lines;
    QVERIFY(std::find(memo.begin(), memo.end(), std::string("已停止(stopped)")) != memo.end());
    QVERIFY(std::any_of(memo.begin(), memo.end(), [&](const std::string& l) {
      return l.rfind("扫描停止于扇区 ", 0) == 0 && l.find(dir.file("allmdf")) != std::string::npos;
    }));
    // The set written so far stays: its files are there.
    QVERIFY(std::filesystem::exists(dir.file("allmdf")));
    // The gauge followed the sectors.
    QVERIFY(static_cast<QProgressBar*>(w.widget(Control::Progress))->value() >= 0);
  }

  // A scan stopped after it passed the data file leaves a set that opens: its head
  // file is listed, chosen, and assembled into the whole data file.
  void stoppedScanLeavesASetThatAssembles() {
    mdfs::test::TempDir dir;
    const std::string data = mdfs::test::CorpusPath("v539_catalog_ajt13a.mdf");
    QVERIFY(!data.empty());
    const auto original = mdfs::test::ReadWholeFile(data);
    constexpr std::int64_t kDataSector = 2048;
    const std::int64_t data_end = kDataSector + static_cast<std::int64_t>(original.size() / 512);
    {
      // The data file in one piece at 1 MiB, then other data (a long scan), then a
      // hole up to 16 GiB.
      std::ofstream img(dir.file("big.img"), std::ios::binary);
      img.seekp(kDataSector * 512);
      img.write(reinterpret_cast<const char*>(original.data()), static_cast<std::streamsize>(original.size()));
      const std::string chunk(1 << 20, '\x01');
      for (int i = 0; i < 64; ++i) img.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    std::filesystem::resize_file(dir.file("big.img"), std::uintmax_t{16} << 30);
    struct Stopper : ScriptedOperator {
      MainWindow* w = nullptr;
      std::int64_t stop_after = 0;
      bool stopped = false;
      void pump() override {
        ScriptedOperator::pump();
        const std::string& done = w->form().c(Control::ScanSector).text;
        if (stopped || done.empty() || std::stoll(done) <= stop_after) return;
        stopped = true;
        QTest::mouseClick(w->stop_button(), Qt::LeftButton);
      }
    } op;
    op.stop_after = data_end + 2048;
    MainWindow w({});
    op.w = &w;
    w.SetDialogOperator(&op);
    w.show();
    op.open_paths.push_back(dir.file("big.img"));
    op.answers.push_back(false);  // a whole disk: the scan starts at once
    op.save_paths.push_back(dir.file("allmdf"));
    emit static_cast<QComboBox*>(w.widget(Control::SourceBox))->activated(0);
    QVERIFY(op.stopped);
    const auto& memo = w.form().c(Control::ScanLog).lines;
    QVERIFY(std::find(memo.begin(), memo.end(), std::string("已停止(stopped)")) != memo.end());
    QVERIFY(std::stoll(w.form().c(Control::ScanSector).text) < (std::int64_t{16} << 21));  // it did not run to the end
    // The part scanned opened at once: the path box, the head file list and the
    // grid all show the set the stop left.
    QCOMPARE(static_cast<QLineEdit*>(w.widget(Control::PageFilePath))->text(), Q(dir.file("allmdf")));
    QCOMPARE(static_cast<QComboBox*>(w.widget(Control::HeadFileList))->count(), 1);
    QVERIFY(w.widget(Control::HeadFileList)->isEnabled());

    // Step 2 and 3: the set opens and its head file is chosen.
    op.open_paths.push_back(dir.file("allmdf"));
    QTest::mouseClick(w.widget(Control::OpenSetButton), Qt::LeftButton);
    auto* heads = static_cast<QComboBox*>(w.widget(Control::HeadFileList));
    QCOMPARE(heads->count(), 1);
    QCOMPARE(heads->itemText(0), Q(dir.file("hmdf" + std::to_string(kDataSector))));
    emit heads->activated(0);
    QVERIFY2(Q(op.told.back()).startsWith("对应数据文件名:"), op.told.back().c_str());
    QVERIFY(w.widget(Control::AssembleButton)->isEnabled());

    // Step 4: the assembled file is the data file, byte for byte.
    op.save_paths.push_back(dir.file("recovered.mdf"));
    op.answers.push_back(false);  // no question is expected; a stray one is answered No
    QTest::mouseClick(w.widget(Control::AssembleButton), Qt::LeftButton);
    QVERIFY(mdfs::test::ReadWholeFile(dir.file("recovered.mdf")) == original);
    QVERIFY(!w.form().TableTree().children.empty());
  }

  // The window grows: the tree, grids and scan memo take the room, what lies below
  // moves down; smaller than the start arrangement it scrolls. The fragment tools
  // open in their own panel beside the tree and grids.
  void windowResizesAndHoldsTheExpertPanel() {
    MainWindow w({});
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const int grid_w = w.widget(Control::RowGrid)->width(), memo_h = w.widget(Control::ScanLog)->height();
    const int button4_y = w.widget(Control::NextRowsButton)->y();
    const QPoint table_name = w.widget(Control::TableName)->pos(), code_page = w.widget(Control::CodePageBox)->pos();
    w.resize(1500, 950);
    QTRY_COMPARE(w.canvas()->width(), 1500);
    // The table name stays beside the filter over the grid; the code page box keeps
    // under the browse button as it moves.
    QCOMPARE(w.widget(Control::TableName)->pos(), table_name);
    QCOMPARE(w.widget(Control::CodePageBox)->x() - code_page.x(), (1500 - 1148) / 2);
    QCOMPARE(w.widget(Control::CodePageBox)->x() - w.widget(Control::BrowseButton)->x(), code_page.x() - 584);
    QCOMPARE(w.widget(Control::RowGrid)->width() - grid_w, 1500 - 1148);
    QCOMPARE(w.widget(Control::ScanLog)->height() - memo_h, w.canvas()->height() - 709);
    QCOMPARE(w.widget(Control::NextRowsButton)->y() - button4_y, w.canvas()->height() - 709);
    w.resize(700, 500);
    QTRY_COMPARE(w.canvas()->size(), QSize(1148, 709));  // scrolls
    QCOMPARE(w.widget(Control::RowGrid)->width(), grid_w);

    w.resize(1148, 709);
    QTest::keyClick(&w, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(w.expert_panel()->isVisible());
    QVERIFY(w.canvas()->width() >= 1148 + 400);
    const QRect browse(w.widget(Control::TableTree)->mapTo(w.canvas(), QPoint(0, 0)),
                       w.widget(Control::RowGrid)->mapTo(w.canvas(), QPoint(w.widget(Control::RowGrid)->width(),
                                                                         w.widget(Control::RowGrid)->height())));
    for (Control name : MainWindowModel::HiddenTools()) {
      QWidget* x = w.widget(name);
      QVERIFY2(x->isVisible(), w.form().c(name).name.c_str());
      const QRect r(x->mapTo(w.canvas(), QPoint(0, 0)), x->size());
      QVERIFY2(!r.intersects(browse), w.form().c(name).name.c_str());
    }
    QVERIFY(w.widget(Control::SecondSearchButton)->toolTip().contains(Q("起始页面号")));
  }

  // The row grid: a real NULL drawn grey and italic, the text "<NULL>" as any
  // text; numbers right-aligned, the whole value in the tooltip.
  void gridDrawsNullsNumbersAndTooltips() {
    mdfs::ui::qt::GridModel model;
    const std::vector<std::string> cells = {"id", "note", "12", "<NULL>", "-3.5", "line one\nline two", "7", "<NULL>"};
    mdfs::ui::GridSource source{[] { return 4; }, [] { return 2; },
                                [&cells](int c, int r) { return cells[static_cast<std::size_t>(r * 2 + c)]; },
                                [] { return 1; }, {}, {}, {}};
    source.is_null = [](int c, int r) { return c == 1 && r == 1; };  // row 3 holds the text "<NULL>"
    model.SetSource(source);
    const auto at = [&](int r, int c) { return model.index(r, c); };
    QVERIFY(model.data(at(0, 1), mdfs::ui::qt::kIsNullRole).toBool());
    QVERIFY(model.data(at(0, 1), Qt::FontRole).value<QFont>().italic());
    QCOMPARE(model.data(at(0, 1), Qt::ForegroundRole).value<QColor>(), QColor(Qt::gray));
    QCOMPARE(model.data(at(2, 1), Qt::DisplayRole).toString(), QString("<NULL>"));
    QVERIFY(!model.data(at(2, 1), mdfs::ui::qt::kIsNullRole).toBool());
    QVERIFY(!model.data(at(2, 1), Qt::FontRole).isValid());
    QVERIFY(!model.data(at(2, 1), Qt::ForegroundRole).isValid());
    QVERIFY(!model.data(at(0, 0), Qt::FontRole).isValid());
    QCOMPARE(model.data(at(0, 0), Qt::TextAlignmentRole).toInt() & Qt::AlignRight, int(Qt::AlignRight));
    QCOMPARE(model.data(at(1, 0), Qt::TextAlignmentRole).toInt() & Qt::AlignRight, int(Qt::AlignRight));
    QCOMPARE(model.data(at(1, 1), Qt::TextAlignmentRole).toInt() & Qt::AlignRight, 0);
    QCOMPARE(model.data(at(1, 1), Qt::ToolTipRole).toString(), QString("line one\nline two"));
  }

  // A browsed table: sorted by a header click, filtered by the box, copied as
  // tab-separated text with its header; --open-set with --select-table loads the
  // set's tables first.
  void gridSortsFiltersCopiesAndAutomationBrowsesASet() {
    mdfs::test::TempDir dir;
    const std::string data = mdfs::test::CorpusPath("v539_catalog_ajt13a.mdf");
    QVERIFY(!data.empty());
    WriteWholeFileSet(dir.dir(), data);
    MainWindow w({});
    w.show();
    mdfs::ui::qt::AutomationOptions options;
    options.open_set = dir.file("allmdf");
    options.select_table = "Track";
    QCOMPARE(mdfs::ui::qt::RunAutomation(w, options), 0);
    QVERIFY(w.open_file_text().contains("hmdf100"));
    auto* grid = static_cast<QTableView*>(w.widget(Control::RowGrid));
    QCOMPARE(grid->model()->rowCount(), 19);

    grid->sortByColumn(0, Qt::DescendingOrder);
    QCOMPARE(grid->model()->data(grid->model()->index(0, 0)).toString(), QString("19"));
    auto* filter = w.canvas()->findChild<QLineEdit*>("rowFilter");
    QVERIFY(filter && filter->placeholderText().contains("filter"));
    filter->setText("Dummy text that matches nothing");
    QCOMPARE(grid->model()->rowCount(), 0);
    filter->clear();
    QCOMPARE(grid->model()->rowCount(), 19);

    // The copy shortcut reaches the grid only in the active window.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    grid->setFocus();
    grid->selectAll();
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = QGuiApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1 + 19);
    QVERIFY2(lines[0].startsWith("\tid\ttitle\t"), qPrintable(lines[0]));  // the row-number column first
    QVERIFY(lines[1].startsWith("19\t"));
  }

  // The deleted-rows box (as --show-deleted ticks it): the table's rows come led by
  // _state, _page, _slot and _offset, and a ghost's _state cell is tinted; a live
  // row's is not.
  void deletedRowsBoxShowsTheStateColumnTinted() {
    mdfs::test::TempDir dir;
    const std::string mdf = dir.file("ghosts.mdf");
    const std::string cmd = std::string(MDFS_BINARY_DIR) + "/mdfgen --rows 30 --seed 3 --version 611 --delete every:3"
                            " --deleted-state ghost --out " + mdf + " --csv " + dir.file("ghosts.csv");
    QCOMPARE(std::system(cmd.c_str()), 0);
    MainWindow w({});
    w.show();
    mdfs::ui::qt::AutomationOptions options;
    options.open_datafile = mdf;
    options.show_deleted = true;
    options.select_table = "t";
    QCOMPARE(mdfs::ui::qt::RunAutomation(w, options), 0);
    QVERIFY(static_cast<QCheckBox*>(w.widget(Control::DeletedRowsToggle))->isChecked());
    auto* grid = static_cast<QTableView*>(w.widget(Control::RowGrid));
    QAbstractItemModel* m = grid->model();
    QCOMPARE(m->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QString("_state"));
    QCOMPARE(m->rowCount(), 30);
    int ghosts = 0;
    for (int r = 0; r < m->rowCount(); ++r) {
      const QVariant tint = m->data(m->index(r, 1), Qt::BackgroundRole);
      if (m->data(m->index(r, 1)).toString() == "ghost") {
        ++ghosts;
        QCOMPARE(tint.value<QColor>(), QColor(0xFF, 0xE0, 0xB2));
      } else {
        QVERIFY(!tint.isValid());
      }
      QVERIFY(!m->data(m->index(r, 5), Qt::BackgroundRole).isValid());
    }
    QCOMPARE(ghosts, 10);
  }

  // In English: pages without a file header are offered in step 3 by what their
  // assembly does; a data file without its catalogue lists its tables under
  // "Inferred tables", and one chosen in the tree shows its guessed column types in
  // the header and the note over the grid.
  void headlessHeadAndInferredTablesInEnglish() {
    const std::string corpus = mdfs::test::CorpusPath("v655_pubs_itsligo.mdf");
    if (corpus.empty()) QSKIP("corpus lacks v655_pubs_itsligo.mdf");
    mdfs::test::TempDir dir;
    mdfs::test::FragmentSetBuilder b(dir.dir());
    b.AddRun(1, 20, 5000);
    b.Write();
    QVERIFY(mdfs::test::WriteZeroedCatalogueCopy(corpus, dir.file("zeroed.mdf")));
    MainWindow w({});
    ScriptedOperator op;
    w.SetDialogOperator(&op);
    w.SetLanguage(mdfs::ui::Language::English);
    w.show();

    op.open_paths.push_back(b.page_file());
    w.form().PrepareToOpenSet();
    QTest::mouseClick(w.widget(Control::OpenSetButton), Qt::LeftButton);
    auto* heads = static_cast<QComboBox*>(w.widget(Control::HeadFileList));
    QCOMPARE(heads->count(), 1);
    QCOMPARE(heads->itemText(0), QString("no file header: rebuilt from 20 pages (nohead1)"));
    QVERIFY(heads->itemData(0, Qt::ToolTipRole).toString().startsWith(Q(dir.dir() + "nohead1, ")));

    op.answers.push_back(false);  // a data file, not the fragment set
    op.open_paths.push_back(dir.file("zeroed.mdf"));
    QTest::mouseClick(w.widget(Control::BrowseButton), Qt::LeftButton);
    auto* tree = static_cast<QTreeWidget*>(w.widget(Control::TableTree));
    QTreeWidgetItem* root = tree->topLevelItem(0);
    QVERIFY(root);
    QTreeWidgetItem* group = nullptr;
    for (int i = 0; i < root->childCount(); ++i)
      if (root->child(i)->text(0) == "Inferred tables") group = root->child(i);
    QVERIFY(group);
    QVERIFY(group->childCount() >= 5);
    QTreeWidgetItem* table = group->child(0);
    QVERIFY2(table->text(0).startsWith("lost_table_") && table->text(0).endsWith(" (inferred)"), qPrintable(table->text(0)));
    QCOMPARE(table->toolTip(0), table->text(0));
    // The caption is longer than the tree is wide: the column ends at the tree's edge,
    // so the caption is elided in its middle and its mark stays in sight.
    QTRY_VERIFY2(tree->columnWidth(0) <= tree->viewport()->width(),
                 qPrintable(QString("%1 > %2").arg(tree->columnWidth(0)).arg(tree->viewport()->width())));
    QCOMPARE(tree->textElideMode(), Qt::ElideMiddle);
    auto* note = static_cast<QLabel*>(w.widget(Control::InferredNote));
    QVERIFY(!note->isVisible());
    tree->setCurrentItem(table);
    QVERIFY(note->isVisible());
    QVERIFY2(note->text().startsWith("The column layout is a guess: the layout of table lost_table_"), qPrintable(note->text()));
    QVERIFY(!mdfs::ContainsCjk(note->text().toStdString()));
    QVERIFY(note->geometry().bottom() < w.widget(Control::RowGrid)->geometry().top());
    auto* grid = static_cast<QTableView*>(w.widget(Control::RowGrid));
    QVERIFY(grid->model()->rowCount() > 0);
    QVERIFY(grid->model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString().startsWith("col1 "));
    // A live choice hides the note.
    tree->setCurrentItem(root);
    QVERIFY(!note->isVisible());
  }

  // English where the locale is not Chinese: captions and messages, with a
  // message's variable tail (path, reason) kept.
  void showsEnglishCaptionsAndMessages() {
    MainWindow w({});
    ScriptedOperator op;
    w.SetDialogOperator(&op);
    w.SetLanguage(mdfs::ui::Language::English);
    QVERIFY2(w.windowTitle().startsWith("mdfsalvage-gui ") && w.windowTitle().endsWith(" - find and recover SQL Server data files"),
             qPrintable(w.windowTitle()));
    QCOMPARE(static_cast<QPushButton*>(w.widget(Control::ScanButton))->text(), QString("1 Scan the drive"));
    QCOMPARE(static_cast<QCheckBox*>(w.widget(Control::FillGaps))->text(), QString("Fill gaps"));
    QCOMPARE(static_cast<QLineEdit*>(w.widget(Control::DataFileName))->text(), QString());  // no placeholder text
    w.tell("error,打开失败: /dev/sdx: Permission denied");
    QCOMPARE(Q(op.told.back()), QString("error, cannot open: /dev/sdx: Permission denied"));
    // The view's own texts too: tooltips, and the drive box's "img文件" among devices.
    QVERIFY(w.widget(Control::SecondSearchButton)->toolTip().startsWith("Sort the list"));
    auto* drives = static_cast<QComboBox*>(w.widget(Control::SourceBox));
    QVERIFY(drives->count() > 0);
    for (int i = 0; i < drives->count(); ++i) QVERIFY2(!mdfs::ContainsCjk(drives->itemText(i).toStdString()), qPrintable(drives->itemText(i)));
    w.SetLanguage(mdfs::ui::Language::Chinese);
    QCOMPARE(static_cast<QPushButton*>(w.widget(Control::ScanButton))->text(), QString("1 scandisk(开始扫描)"));
    QCOMPARE(drives->itemText(drives->count() - 1), Q("img文件"));
  }

  // Every caption is whole: no button, check box or radio button is narrower than
  // its text, in either language, with the fragment tools shown.
  void everyCaptionFitsItsControl() {
    for (auto language : {mdfs::ui::Language::Chinese, mdfs::ui::Language::English}) {
      MainWindow w({"/dev/sdx1"});
      w.SetLanguage(language);
      w.form().SetExpertTools(true);
      w.Sync();
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      for (QAbstractButton* b : w.findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(&w) || b->text().isEmpty()) continue;
        QVERIFY2(b->sizeHint().width() <= b->width(),
                 qPrintable(QString("%1: %2 > %3").arg(b->text()).arg(b->sizeHint().width()).arg(b->width())));
      }
      // Nothing lies past the window's right edge.
      for (QWidget* c : w.canvas()->findChildren<QWidget*>()) {
        if (!c->isVisibleTo(&w) || c->parentWidget() != w.canvas()) continue;
        QVERIFY2(c->geometry().right() < w.canvas()->width(), qPrintable(WidgetText(c)));
      }
    }
  }

  // The English window shows no Chinese outside data: captions, list and grid
  // headers, the fragment tools; the Chinese window gets Qt's own buttons in Chinese.
  void englishWindowHasNoChineseAndChineseWindowHasChineseQtButtons() {
    MainWindow w({});
    w.SetLanguage(mdfs::ui::Language::English);
    w.form().SetExpertTools(true);
    w.Sync();
    for (QWidget* x : w.findChildren<QWidget*>()) {
      if (!x->isVisibleTo(&w)) continue;
      const QString text = WidgetText(x);
      QVERIFY2(!mdfs::ContainsCjk(text.toStdString()), qPrintable(text));
    }
    for (Control grid : {Control::ChosenFragmentList, Control::FragmentGrid}) {
      auto* view = static_cast<QAbstractItemView*>(w.widget(grid));
      for (int col = 0; col < view->model()->columnCount(); ++col) {
        const QString header = view->model()->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString();
        QVERIFY2(!mdfs::ContainsCjk(header.toStdString()), qPrintable(header));
      }
    }

    QVERIFY(mdfs::ui::qt::InstallQtTranslations(mdfs::ui::Language::Chinese));
    {
      QMessageBox box(QMessageBox::Question, "", "", QMessageBox::Yes | QMessageBox::No);
      QVERIFY2(mdfs::ContainsCjk(box.button(QMessageBox::Yes)->text().toStdString()), qPrintable(box.button(QMessageBox::Yes)->text()));
    }
    QVERIFY(mdfs::ui::qt::InstallQtTranslations(mdfs::ui::Language::English));
    {
      QMessageBox box(QMessageBox::Question, "", "", QMessageBox::Yes | QMessageBox::No);
      QCOMPARE(box.button(QMessageBox::Yes)->text().remove('&'), QString("Yes"));
    }
  }

  // A page file whose folder is no fragment set: the message says what the folder
  // lacks, and steps 3 and 4 stay disabled in the window.
  void aFolderThatIsNoSetLeavesSteps3And4Disabled() {
    mdfs::test::TempDir dir;
    std::ofstream(dir.file("photo.png"), std::ios::binary) << "\x89PNG\r\n";
    MainWindow w({});
    ScriptedOperator op;
    w.SetDialogOperator(&op);
    w.show();
    QVERIFY(!w.widget(Control::HeadFileList)->isEnabled());
    op.open_paths.push_back(dir.file("photo.png"));
    QTest::mouseClick(w.widget(Control::OpenSetButton), Qt::LeftButton);
    QCOMPARE(op.told.size(), std::size_t{1});
    QVERIFY2(Q(op.told[0]).contains("sysinfo, ctlinfo1"), op.told[0].c_str());
    QVERIFY(!w.widget(Control::HeadFileList)->isEnabled());
    QVERIFY(!w.widget(Control::AssembleButton)->isEnabled());
    QCOMPARE(static_cast<QLineEdit*>(w.widget(Control::PageFilePath))->text(), QString());
  }

  // A click's messages come as one box when its handler ends; the About box names
  // the program and its version as --version prints them.
  void aClickShowsOneMessageBoxAtItsEnd() {
    MainWindow w({});
    w.show();
    int boxes = 0;
    QString text;
    std::function<void()> close_boxes = [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        ++boxes;
        text = box->text();
        box->accept();
      }
      if (boxes == 0) QTimer::singleShot(10, close_boxes);
    };
    QTimer::singleShot(0, close_boxes);
    QTest::mouseClick(w.widget(Control::HelpButton), Qt::LeftButton);
    QCOMPARE(boxes, 1);
    QVERIFY2(text.startsWith("提示\n1\\") && text.endsWith("\n\nmdfsalvage-gui " MDFS_VERSION), qPrintable(text));
  }

  // The whole window, title bar included, lies on the screen's free area.
  void windowStartsWhollyOnTheScreen() {
    MainWindow w({});
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect avail = w.screen()->availableGeometry();
    QVERIFY2(avail.contains(w.frameGeometry()), qPrintable(QString("%1,%2 %3x%4").arg(w.frameGeometry().x()).arg(w.frameGeometry().y()).arg(w.frameGeometry().width()).arg(w.frameGeometry().height())));
    QVERIFY(w.geometry().bottom() <= avail.bottom());
  }

  void realDialogsCarryTheGivenTextsAndAnswers() {
    MainWindow w({});
    w.show();
    QString seen;
    auto answer = [&](std::function<void(QWidget*)> act) {
      QTimer::singleShot(0, [&seen, act] {
        QWidget* modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        seen = modal->windowTitle();
        act(modal);
      });
    };
    auto press = [](QMessageBox::StandardButton which) {
      return [which](QWidget* m) {
        auto* box = qobject_cast<QMessageBox*>(m);
        QVERIFY(box);
        QVERIFY(box->button(which));
        box->button(which)->click();
      };
    };

    answer(press(QMessageBox::Ok));
    w.tell("error,打开失败");
    QCOMPARE(seen, QString("mdfsalvage"));

    answer(press(QMessageBox::No));
    QVERIFY(!w.ask("此IMG文件是逻辑分区镜像请选是，是整个磁盘镜像请选否", "数据文件类型选择"));
    QCOMPARE(seen, QString("数据文件类型选择"));
    answer(press(QMessageBox::Yes));
    QVERIFY(w.ask("q", "数据文件类型选择"));

    mdfs::test::TempDir dir;
    QString proposed;
    answer([&](QWidget* m) {
      auto* d = qobject_cast<QFileDialog*>(m);
      QVERIFY(d);
      proposed = d->findChild<QLineEdit*>()->text();
      d->setDirectory(QString::fromStdString(dir.dir()));
      d->selectFile("chosen.mdf");
      static_cast<QDialog*>(d)->accept();
    });
    const auto saved = w.choose_save_path("保存MDF文件", "catalog_data.mdf");
    QCOMPARE(seen, QString("保存MDF文件"));
    QCOMPARE(proposed, QString("catalog_data.mdf"));
    QVERIFY(saved && saved->size() > 10 && saved->substr(saved->size() - 10) == "chosen.mdf");

    // The export's dialog opens in the folder used last, under its title in the
    // window's language.
    QString export_folder;
    answer([&](QWidget* m) {
      auto* d = qobject_cast<QFileDialog*>(m);
      QVERIFY(d);
      export_folder = d->directory().absolutePath();
      static_cast<QDialog*>(d)->reject();
    });
    w.SetLanguage(mdfs::ui::Language::English);
    QVERIFY(!w.choose_save_path_typed("导出数据库(export),请保存到其他磁盘", "export.sqlite", {{"SQLite (*.sqlite)", "*.sqlite"}}));
    QVERIFY2(!mdfs::ContainsCjk(seen.toStdString()), qPrintable(seen));
    QCOMPARE(QFileInfo(export_folder).canonicalFilePath(), QFileInfo(QString::fromStdString(dir.dir())).canonicalFilePath());
    w.SetLanguage(mdfs::ui::Language::Chinese);

    answer([](QWidget* m) { static_cast<QDialog*>(m)->reject(); });
    QVERIFY(!w.choose_open_path("请选择img文件", "filename"));
    QCOMPARE(seen, QString("请选择img文件"));

    answer([](QWidget* m) {
      auto* in = qobject_cast<QInputDialog*>(m);
      QVERIFY(in);
      QCOMPARE(in->labelText(), QString("Prompt"));
      QCOMPARE(in->textValue(), QString("00000"));
      in->setTextValue("7");
      in->accept();
    });
    QCOMPARE(w.input_text("下一个行号", "Prompt", "00000"), std::string("7"));
    QCOMPARE(seen, QString("下一个行号"));
    answer([](QWidget* m) { static_cast<QDialog*>(m)->reject(); });
    QCOMPARE(w.input_text("下一个行号", "Prompt", "00000"), std::string("00000"));
  }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
