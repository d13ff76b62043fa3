// Each command-line verb lives in its own file and registers itself here, so adding
// a verb touches no other file.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

namespace mdfs::cli {

// Called with the top-level app; adds a subcommand and its callback. The callback
// sets exit_code (0 success) before returning.
using VerbSetup = std::function<void(CLI::App& app, int& exit_code)>;

struct VerbRegistrar {
  VerbRegistrar(const char* name, VerbSetup setup);
};

}  // namespace mdfs::cli
