// The Qt window: every control drawn as the form model says, real widget events
// reaching the handlers, dialogs answered by a script.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>

#include "support/corpus.h"

#include "support/scripted_operator.h"
#include "support/temp_dir.h"
#include "ui/qt/main_window.h"

using mdfs::test::ScriptedOperator;
using mdfs::ui::Control;
using mdfs::ui::ControlKind;
using mdfs::ui::Tfrmfindmdffile;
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
    QCOMPARE(w.windowTitle(), Q(std::string(Tfrmfindmdffile::kCaption)));
    QCOMPARE(w.size(), QSize(1148, 709));
    for (const Control& c : w.form().controls()) {
      QWidget* x = w.widget(c.name);
      QVERIFY2(x, c.name.c_str());
      const QRect r = x->geometry();
      QCOMPARE(r.topLeft(), QPoint(c.bounds.left, c.bounds.top));
      if (c.kind == ControlKind::Label) {
        QVERIFY2(r.width() >= c.bounds.width && r.width() >= x->sizeHint().width(), c.name.c_str());
      } else {
        QCOMPARE(r.size(), QSize(c.bounds.width, c.bounds.height));
      }
      QVERIFY2(x->isVisibleTo(&w) == c.visible, c.name.c_str());
      QVERIFY2(x->isEnabled() == c.enabled || !c.parent.empty(), c.name.c_str());
      if (c.kind != ControlKind::Memo && c.kind != ControlKind::StringGrid && c.kind != ControlKind::TreeView &&
          c.kind != ControlKind::ListView && c.kind != ControlKind::Gauge) {
        QCOMPARE(WidgetText(x), Q(c.text));
      }
      if (auto* b = qobject_cast<QAbstractButton*>(x); b && b->isCheckable()) QCOMPARE(b->isChecked(), c.checked);
    }
    // A few states spelled out: the drive box, the disabled steps, the tree root.
    auto* drives = static_cast<QComboBox*>(w.widget("ComboBox1"));
    QCOMPARE(drives->count(), 2);
    QCOMPARE(drives->itemText(1), QString("img文件"));
    QVERIFY(!w.widget("Button2")->isEnabled());
    QVERIFY(!w.widget("Button3")->isEnabled());
    QVERIFY(w.widget("Button6")->isEnabled());
    QVERIFY(w.widget("Button5")->font().bold());
    QCOMPARE(w.widget("Label4")->palette().color(QPalette::WindowText), QColor(Qt::red));
    auto* tree = static_cast<QTreeWidget*>(w.widget("TreeView1"));
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->text(0), QString("sysobjects"));
    auto* list = static_cast<QTreeView*>(w.widget("ListView4"));
    QCOMPARE(list->model()->columnCount(), 7);
    QCOMPARE(list->model()->headerData(6, Qt::Horizontal).toString(), QString("备注"));
    QCOMPARE(list->columnWidth(6), 300);
    auto* grid2 = static_cast<QTableView*>(w.widget("StringGrid2"));
    QCOMPARE(grid2->columnWidth(1), 123);
  }

  // Ctrl+Shift+H shows the fragment tools and hides them again.
  void expertShortcutTogglesTheHiddenTools() {
    MainWindow w({});
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!w.widget("Memo3")->isVisible());
    QTest::keyClick(&w, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    for (std::string_view name : Tfrmfindmdffile::HiddenTools()) {
      QVERIFY2(w.widget(name)->isVisible(), std::string(name).c_str());
    }
    QTest::keyClick(&w, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(!w.widget("Memo3")->isVisible());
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
    auto* drives = static_cast<QComboBox*>(w.widget("ComboBox1"));
    drives->setCurrentIndex(1);
    emit drives->activated(1);
    QCOMPARE(op.dialogs.size(), std::size_t{1});
    QCOMPARE(Q(op.dialogs[0]), QString("open:请选择img文件|filename"));
    QVERIFY(op.told.empty());

    // The NDF box: a click checks it and opens the file id for editing.
    QTest::mouseClick(w.widget("CheckBox1"), Qt::LeftButton);
    auto* id = static_cast<QLineEdit*>(w.widget("edtid"));
    QCOMPARE(id->text(), QString("3"));
    QVERIFY(!id->isReadOnly());
    QTest::keyClicks(id, "2");
    QCOMPARE(w.form().c("edtid").text, std::string("32"));

    // The About box.
    QTest::mouseClick(w.widget("Button1"), Qt::LeftButton);
    QVERIFY(Q(op.told.back()).startsWith("提示\n1\\"));
    std::filesystem::current_path(saved);
  }

  // Open a saved set, choose its head file, browse a table: every step a click on
  // a real widget, every dialog answered by the script.
  void opensASetChoosesAHeadAndBrowsesATable() {
    mdfs::test::TempDir dir;
    std::string data;
    for (const auto& f : mdfs::test::CorpusFiles()) {
      if (f.name == "v539_catalog_ajt13a.mdf") data = f.path;
    }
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
    QTest::mouseClick(w.widget("Button6"), Qt::LeftButton);
    QCOMPARE(Q(op.dialogs.back()).startsWith("open:"), true);
    QCOMPARE(static_cast<QLineEdit*>(w.widget("edtspfile"))->text(), Q(dir.file("allmdf")));
    auto* heads = static_cast<QComboBox*>(w.widget("ComboBox2"));
    QCOMPARE(heads->count(), 1);
    QCOMPARE(heads->itemText(0), Q(dir.file("hmdf100")));
    QVERIFY(w.widget("StringGrid2")->isVisible());

    // Typing into the box and pressing Return chooses nothing; the text is kept.
    const auto told = op.told.size();
    heads->lineEdit()->clear();
    QTest::keyClicks(heads->lineEdit(), "/no/such/hmdf1");
    QTest::keyClick(heads->lineEdit(), Qt::Key_Return);
    QCOMPARE(op.told.size(), told);
    QCOMPARE(w.form().c("ComboBox2").text, std::string("/no/such/hmdf1"));

    // Step 3: choosing the head file reports the data file and enables step 4.
    heads->setCurrentIndex(0);
    emit heads->activated(0);
    QVERIFY(Q(op.told.back()).startsWith("对应数据文件名:"));
    QVERIFY(Q(op.told.back()).endsWith(",大小1024KB"));
    QVERIFY(w.widget("Button3")->isEnabled());

    // The fragment tools: the list holds the head item; a click on the header
    // "起始页面号" sorts it and enables combining, second search and page check.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    auto* list = static_cast<QTreeView*>(w.widget("ListView4"));
    QVERIFY(list->isVisible());
    QCOMPARE(list->model()->rowCount(), 1);
    QCOMPARE(list->model()->data(list->model()->index(0, 5)).toString(), QString("128"));
    QVERIFY(!w.widget("Button8")->isEnabled());
    QHeaderView* header = list->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(4) + 5, 5));
    QVERIFY(w.widget("Button8")->isEnabled());
    QVERIFY(w.widget("Button12")->isEnabled());
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(3) + 5, 5));
    QVERIFY(!w.widget("Button13")->isEnabled());
    const QPoint item = list->visualRect(list->model()->index(0, 0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item);  // a double click starts as a click
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, item);
    QVERIFY(!list->isVisible());
    QTest::keyClick(&w, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);

    // Browse the set (Yes): the tables appear in the tree, the fragment grid goes.
    op.answers.push_back(true);
    QTest::mouseClick(w.widget("Button5"), Qt::LeftButton);
    QVERIFY(!w.widget("StringGrid2")->isVisible());
    auto* tree = static_cast<QTreeWidget*>(w.widget("TreeView1"));
    QTreeWidgetItem* root = tree->topLevelItem(0);
    QVERIFY(root);
    QCOMPARE(root->text(0), QString("sysobjects"));
    QTreeWidgetItem* track = nullptr;
    for (int i = 0; i < root->childCount(); ++i) {
      if (root->child(i)->text(0) == "Track") track = root->child(i);
    }
    QVERIFY(track);

    // Select the table in the tree, then show its rows.
    QVERIFY(!w.widget("Button7")->isEnabled());
    tree->setCurrentItem(track);
    QCOMPARE(static_cast<QLabel*>(w.widget("Label12"))->text(), QString("Track"));
    QVERIFY(w.widget("Button7")->isEnabled());
    QTest::mouseClick(w.widget("Button7"), Qt::LeftButton);
    auto* grid = static_cast<QTableView*>(w.widget("StringGrid1"));
    QCOMPARE(grid->model()->rowCount(), 19 + 1);  // the rows and the grid's empty last row
    QCOMPARE(grid->model()->data(grid->model()->index(0, 0)).toString(), QString("1"));
    QCOMPARE(static_cast<QLineEdit*>(w.widget("Edit2"))->text(), QString("19"));
    QVERIFY(!w.widget("Button4")->isEnabled());
  }

  // A scan lets the window redraw and take clicks: the sector field moves while it
  // runs, a click on Button6 is answered with the busy message, closing is refused.
  void scanKeepsTheWindowAliveAndRefusesNestedActions() {
    mdfs::test::TempDir dir;
    std::filesystem::resize_file(
        (std::ofstream(dir.file("disk.img"), std::ios::binary).close(), dir.file("disk.img")), 64 << 20);

    struct Probe : ScriptedOperator {
      MainWindow* w = nullptr;
      QStringList sectors;
      bool acted = false;
      bool closed = true;
      void pump() override {
        ScriptedOperator::pump();
        sectors << static_cast<QLineEdit*>(w->widget("edtsec"))->text();
        if (acted || sectors.size() < 100) return;
        acted = true;
        QTest::mouseClick(w->widget("Button6"), Qt::LeftButton);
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
    auto* drives = static_cast<QComboBox*>(w.widget("ComboBox1"));
    drives->setCurrentIndex(0);
    emit drives->activated(0);

    QVERIFY(op.acted);
    QVERIFY(!op.closed);
    QCOMPARE(std::count(op.told.begin(), op.told.end(), std::string(Tfrmfindmdffile::kBusyMessage)), 2);
    QVERIFY(op.dialogs.size() == 2);  // the image and the save dialog; no open dialog of Button6
    QVERIFY(std::any_of(op.sectors.begin(), op.sectors.end(), [](const QString& s) { return !s.isEmpty(); }));
    QCOMPARE(Q(op.told.back()), QString("未找到MDF文件"));
    QCOMPARE(static_cast<QLineEdit*>(w.widget("Edit1"))->text(), QString::number(64 << 11));
    QVERIFY(w.widget("Button2")->isEnabled());
    QVERIFY(w.isVisible());
  }

  // The window's own dialogs: captions, texts, buttons and proposed names as the
  // operations give them, answered by a timer that acts on the modal dialog.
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
