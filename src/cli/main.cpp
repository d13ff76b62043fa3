// mdfsalvage: the recovery engine for scripts and tests.
#include <clocale>
#include <csignal>
#include <iostream>
#include <map>
#include <string>

#include "cli/exit_status.h"
#include "cli/verbs.h"
#include "core/convert.h"
#include "cli/localized.h"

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
  // A write past a file-size limit fails with its reason and is reported like a
  // full disk, instead of ending the program without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  // The help in the operator's language.
  CLI::App app{mdfs::cli::Localized("mdfsalvage - 找回丢失的SQL Server数据文件(MDF/NDF),版本7.0至2022")};
  app.footer(mdfs::cli::Localized(
      "退出状态: 0 完整; 1 错误; 2 命令行被拒绝; 3 完成但不完整(标准错误的最后一行以不完整:开头,说明缺少什么)。\n"
      "check: 0 每页都通过, 1 有页未通过, 2 无法读取。\n"
      "消息语言随区域设置: LC_ALL、LC_MESSAGES、LANG以zh开头时为中文,否则为英文。"));
  app.set_help_flag("-h,--help", mdfs::cli::Localized("显示此帮助并退出"));
  app.require_subcommand(0, 1);
  app.set_version_flag("--version", std::string("mdfsalvage ") + MDFS_VERSION, mdfs::cli::Localized("显示版本并退出"));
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
