// kvr: looks into KVR files, checks them, pulls values out and generates
// test files, through the library's public interface.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <new>

#include "commands.h"
#include "kvrlib.h"
#include "status_text.h"

namespace {

constexpr int kUsageError = 2;

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"kvr: look into, check, export and generate KVR files"};
  app.require_subcommand(1);
  int exit_status = 0;
  kvr::tool::AddInfoCommand(app, exit_status);
  kvr::tool::AddListCommand(app, exit_status);
  kvr::tool::AddShowCommand(app, exit_status);
  kvr::tool::AddCatCommand(app, exit_status);
  kvr::tool::AddPlotCommand(app, exit_status);
  kvr::tool::AddGenerateCommand(app, exit_status);
  kvr::tool::AddCheckCommand(app, exit_status);
  kvr::tool::AddSalvageCommand(app, exit_status);
  kvrnci();
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kUsageError;
  } catch (const kvr::tool::Error& e) {
    std::fflush(stdout);
    fmt::print(stderr, "kvr: {}\n", e.what());
    return e.exit_code();
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    fmt::print(stderr, "kvr: there is not enough memory for this command\n");
    return 1;
  }
  return exit_status;
}
