#include "ui/qt/automation.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QTreeWidget>
#include <QWindow>
#include <iostream>

#include "ui/qt/main_window.h"

namespace mdfs::ui::qt {

void QueuedAnswers::tell(std::string_view text, std::string_view) {
  std::cerr << text << '\n';  // already in the window's language
}

bool QueuedAnswers::ask(std::string_view, std::string_view) {
  if (answers.empty()) return false;
  bool a = answers.front();
  answers.pop_front();
  return a;
}

std::optional<std::string> QueuedAnswers::choose_open_path(std::string_view, std::string_view) {
  if (open_paths.empty()) return std::nullopt;
  std::string p = open_paths.front();
  open_paths.pop_front();
  return p;
}

std::optional<std::string> QueuedAnswers::choose_save_path(std::string_view, std::string_view) {
  if (save_paths.empty()) return std::nullopt;
  std::string p = save_paths.front();
  save_paths.pop_front();
  return p;
}

std::string QueuedAnswers::input_text(std::string_view, std::string_view, std::string_view default_text) {
  return std::string(default_text);
}

namespace {

void Settle() {
  for (int i = 0; i < 10; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(20);
  }
}

}  // namespace

int RunAutomation(MainWindow& window, const AutomationOptions& options) {
  QueuedAnswers answers;
  window.SetDialogOperator(&answers);
  MainWindowModel& form = window.form();
  int rc = 0;

  if (options.expert_tools) {
    form.SetExpertTools(true);
    window.Sync();
  }
  if (!options.open_set.empty()) {
    answers.open_paths.push_back(options.open_set);
    form.PrepareToOpenSet();
    form.OpenSet();
    if (form.c(Control::HeadFileList).items.empty()) {
      std::cerr << "no head file in the set of " << options.open_set << '\n';
      rc = 1;
    } else {
      form.SelectItem(Control::HeadFileList, 0);
      form.SelectHeadFile();
      if (!options.assemble_to.empty()) {
        // Step 4 into the given file: its tables load when it is written.
        answers.save_paths.push_back(options.assemble_to);
        form.AssembleDataFile();
        if (form.TableTree().children.empty()) {
          std::cerr << "no user table listed for " << options.assemble_to << '\n';
          rc = 1;
        }
      } else if (options.open_datafile.empty()) {
        // The set's tables are listed as the browse button lists them (answer Yes:
        // from the fragment set), unless a data file is to be browsed instead.
        answers.answers.push_back(true);
        form.LoadTables();
        if (form.TableTree().children.empty()) {
          std::cerr << "no user table listed for the set of " << options.open_set << '\n';
          rc = 1;
        }
      }
    }
    window.Sync();
  }
  if (!options.open_datafile.empty()) {
    answers.answers.push_back(false);  // browse a data file, not the fragment set
    answers.open_paths.push_back(options.open_datafile);
    form.LoadTables();
    window.Sync();
    if (form.TableTree().children.empty()) {
      std::cerr << "no user table listed for " << options.open_datafile << '\n';
      rc = 1;
    }
  }
  if (options.show_deleted) {
    form.SetChecked(Control::DeletedRowsToggle, true);
    form.ToggleDeletedRows();
    window.Sync();
  }
  if (!options.select_table.empty()) {
    const auto& nodes = form.TableTree().children;
    // A table first, else a child of a group (a dropped table, a view, ...).
    int node = -2, child = -1;
    for (std::size_t i = 0; i < nodes.size() && node == -2; ++i) {
      if (nodes[i].caption == options.select_table && nodes[i].children.empty()) node = static_cast<int>(i);
    }
    // A group's item by its caption, or by the name it starts with ("lost_table_5"
    // for "lost_table_5 (推断)"), as the command line names the table.
    const auto names = [&](const std::string& caption) {
      return caption == options.select_table || caption.rfind(options.select_table + " (", 0) == 0;
    };
    for (std::size_t i = 0; i < nodes.size() && node == -2; ++i) {
      for (std::size_t j = 0; j < nodes[i].children.size() && node == -2; ++j) {
        if (!names(nodes[i].children[j].caption)) continue;
        node = static_cast<int>(i);
        child = static_cast<int>(j);
      }
    }
    if (node == -2) {
      std::cerr << "no table " << options.select_table << '\n';
      rc = 1;
    } else {
      // Select it the way the operator does: in the tree widget.
      auto* tree = static_cast<QTreeWidget*>(window.widget(Control::TableTree));
      QTreeWidgetItem* root = tree->topLevelItem(0);
      QTreeWidgetItem* item = root && node < root->childCount() ? root->child(node) : nullptr;
      if (item && child >= 0) item = child < item->childCount() ? item->child(child) : nullptr;
      if (item) tree->setCurrentItem(item);
      // A group's item shows itself when chosen; a table by the browse button.
      if (child < 0) form.ShowTableRows();
      window.Sync();
      const bool definition = form.c(Control::DefinitionView).visible;
      if (!definition && form.RowCount(Control::RowGrid) < 2) rc = 1;
    }
  }
  window.SetDialogOperator(nullptr);

  if (!options.screenshot.empty()) {
    Settle();
    // The sizes go to stderr, so that a screenshot test can tell the window's
    // own size from the size of the picture.
    std::cerr << "window " << window.width() << "x" << window.height() << " canvas " << window.canvas()->width() << "x"
              << window.canvas()->height() << '\n';
    QPixmap shot;
    if (QScreen* screen = window.screen(); screen && QGuiApplication::platformName() != "offscreen") {
      shot = screen->grabWindow(window.winId());
    }
    if (shot.isNull()) shot = window.grab();
    if (!shot.save(QString::fromStdString(options.screenshot), "PNG")) {
      std::cerr << "cannot save " << options.screenshot << '\n';
      rc = 1;
    }
  }
  return rc;
}

}  // namespace mdfs::ui::qt
