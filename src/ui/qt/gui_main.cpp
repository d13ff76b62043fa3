// mdfsalvage-gui: the desktop window.
//
// Options for unattended runs (tests, screenshots):
//   --open-set PAGEFILE    open the fragment set of PAGEFILE (as the open-set button) and choose its first head file
//   --assemble OUT.mdf     after --open-set: assemble the chosen head into OUT.mdf (step 4) and browse it
//   --open-datafile FILE   browse FILE as a data file (as the browse button, answering "No")
//   --select-table NAME    select NAME in the table tree and show its rows (or, for a
//                          view, procedure, function or trigger, its definition)
//   --show-deleted         tick the deleted-rows box first (deleted rows with their state)
//   --expert-tools         show the fragment tools (as Ctrl+Shift+H)
//   --maximized            start with the window maximised
//   --screenshot OUT.png   save a picture of the window and quit
//   --version              print the version and exit (no display needed)
#include <csignal>
#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <clocale>
#include <cstring>
#include <iostream>

#include "scan/volume_info.h"
#include "ui/qt/automation.h"
#include "ui/qt/main_window.h"

namespace {
constexpr const char* kUsage =
    "usage: mdfsalvage-gui [--open-set PAGEFILE] [--assemble OUT.mdf] [--open-datafile FILE] [--select-table NAME] [--show-deleted] [--expert-tools]"
    " [--maximized] [--screenshot OUT.png] [--version]\n";
}  // namespace

int main(int argc, char** argv) {
  // A write past a file-size limit fails and is reported like a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
  // Answered before the application object exists, so they work without a display.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--version")) {
      std::cout << "mdfsalvage-gui " << MDFS_VERSION << '\n';
      return 0;
    }
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::cout << kUsage;
      return 0;
    }
  }
  QApplication app(argc, argv);
  // Ties the window to its desktop entry (icon and name in the desktop's task list).
  QGuiApplication::setDesktopFileName("mdfsalvage-gui");
  std::setlocale(LC_NUMERIC, "C");
  mdfs::ui::qt::ApplyWindowStyle();
  mdfs::ui::qt::InstallQtTranslations(mdfs::ui::LanguageOfLocale());

  mdfs::ui::qt::AutomationOptions options;
  bool maximized = false;
  for (int i = 1; i < argc; ++i) {
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        std::cerr << argv[i] << " needs a value\n";
        std::exit(2);
      }
      out = argv[++i];
    };
    if (!std::strcmp(argv[i], "--open-set")) {
      value(options.open_set);
    } else if (!std::strcmp(argv[i], "--assemble")) {
      value(options.assemble_to);
    } else if (!std::strcmp(argv[i], "--open-datafile")) {
      value(options.open_datafile);
    } else if (!std::strcmp(argv[i], "--select-table")) {
      value(options.select_table);
    } else if (!std::strcmp(argv[i], "--screenshot")) {
      value(options.screenshot);
    } else if (!std::strcmp(argv[i], "--show-deleted")) {
      options.show_deleted = true;
    } else if (!std::strcmp(argv[i], "--expert-tools")) {
      options.expert_tools = true;
    } else if (!std::strcmp(argv[i], "--maximized")) {
      maximized = true;
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }

  mdfs::ui::qt::MainWindow window(mdfs::ListDrives());
  window.SetLanguage(mdfs::ui::LanguageOfLocale());
  if (maximized) {
    // Without a window manager (a virtual display) maximising does nothing: the
    // window takes the screen's free area itself.
    if (QScreen* screen = window.screen()) window.setGeometry(screen->availableGeometry());
    window.showMaximized();
  } else {
    window.show();
  }
  if (!options.any()) return app.exec();

  int rc = 0;
  QTimer::singleShot(0, [&] {
    rc = mdfs::ui::qt::RunAutomation(window, options);
    if (!options.screenshot.empty()) app.quit();
  });
  const int loop = app.exec();
  return rc != 0 ? rc : loop;
}
