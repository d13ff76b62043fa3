// The Qt window: every control drawn as the form model says, real widget events
// reaching the handlers, dialogs answered by a script.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <filesystem>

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

    // The image item, dialog cancelled: "filename" does not open.
    auto* drives = static_cast<QComboBox*>(w.widget("ComboBox1"));
    drives->setCurrentIndex(1);
    emit drives->activated(1);
    QCOMPARE(op.dialogs.size(), std::size_t{1});
    QCOMPARE(Q(op.dialogs[0]), QString("open:请选择img文件|filename"));
    QCOMPARE(Q(op.told.at(0)), QString("error,打开失败"));
    QCOMPARE(static_cast<QLabel*>(w.widget("Label16"))->text(), QString("IMG"));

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
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
