// mdfsalvage: the recovery engine for scripts and tests.
#include <clocale>
#include <iostream>
#include <map>
#include <string>

#include "cli/exit_status.h"
#include "cli/verbs.h"
#include "core/convert.h"
#include "core/translation.h"

namespace mdfs::cli {

namespace {
std::map<std::string, VerbSetup>& Registry() {
  static std::map<std::string, VerbSetup> verbs;
  return verbs;
}
}  // namespace

VerbRegistrar::VerbRegistrar(const char* name, VerbSetup setup) { Registry()[name] = std::move(setup); }

}  // namespace mdfs::cli

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  CLI::App app{"mdfsalvage - brings back lost SQL Server data files (MDF/NDF), versions 7.0 to 2022"};
  // The summary line of an incomplete result starts with "不完整:", in English "incomplete:".
  const std::string incomplete = mdfs::LanguageOfLocale() == mdfs::Language::Chinese ? "不完整:" : "incomplete:";
  app.footer(
      "Exit status: 0 complete; 1 error; 2 command line rejected; 3 finished but incomplete (the last stderr\n"
      "line, starting with " + incomplete + ", says what is missing). check: 0 every page passes, 1 a page fails, 2 unreadable.\n"
      "Messages are in English, or in Chinese when the locale (LC_ALL, LC_MESSAGES, LANG) starts with zh.");
  app.require_subcommand(0, 1);
  app.set_version_flag("--version", std::string("mdfsalvage ") + MDFS_VERSION, "print the version and exit");
  int exit_code = 0;
  for (auto& [name, setup] : mdfs::cli::Registry()) setup(app, exit_code);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help asked for exits 0; every rejected command line exits 2.
    const int status = app.exit(e);
    return status == 0 ? 0 : mdfs::cli::kExitUsage;
  } catch (const mdfs::ConvertError& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  if (app.get_subcommands().empty()) {
    std::cout << app.help();
    return 0;
  }
  return exit_code;
}
