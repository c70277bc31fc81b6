// kvr: looks into KVR files, checks them, pulls values out and generates
// test files, through the library's public interface.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "commands.h"
#include "kvrlib.h"
#include "status_text.h"

namespace {

constexpr int kUsageError = 2;

// The library's version, which is kvr's too: both are built together.
std::string Version() {
  return fmt::format("kvr {}.{}.{}", Xipver[0], Xipver[1], Xipver[2]);
}

// The first argument that is no option names the subcommand.  CLI11 would
// take an unknown one for a stray argument and ask for a subcommand;
// naming it, with the commands there are, says what went wrong.
bool UnknownCommand(const CLI::App& app, int argc, char** argv) {
  std::string names;
  for (const CLI::App* sub : app.get_subcommands({})) {
    if (!names.empty()) names.append(", ");
    names.append(sub->get_name());
  }
  if (argc < 2) {
    fmt::print(stderr, "kvr: give a command, one of {}; kvr --help describes them\n",
               names);
    return true;
  }
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') continue;
    for (const CLI::App* sub : app.get_subcommands({})) {
      if (sub->get_name() == argv[i]) return false;
    }
    fmt::print(stderr, "kvr: {} is not a kvr command; the commands are {}\n",
               argv[i], names);
    return true;
  }
  return false;
}

// The list of commands in kvr --help gives each command's first clause;
// the command's own --help gives all of its description.
class SummaryFormatter : public CLI::Formatter {
 public:
  std::string make_subcommand(const CLI::App* sub) const override {
    std::string text = sub->get_description();
    for (char& c : text) {
      if (c == '\n') c = ' ';
    }
    std::size_t end = text.size();
    for (const char* stop : {". ", ": ", "; "}) {
      std::size_t at = text.find(stop);
      if (at != std::string::npos && at < end) end = at;
    }
    text.resize(end);
    if (!text.empty() && text.back() == '.') text.pop_back();
    std::string name = sub->get_display_name(true);
    return fmt::format("  {:<{}}{}\n", name, get_column_width() - 2, text);
  }
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"kvr: look into, check, export and generate KVR files"};
  // Usage lines read "kvr ls ...", wherever the program was started from.
  app.name("kvr");
  app.formatter(std::make_shared<SummaryFormatter>());
  app.require_subcommand(1);
  int exit_status = 0;
  kvr::tool::AddInfoCommand(app, exit_status);
  kvr::tool::AddListCommand(app, exit_status);
  kvr::tool::AddFindCommand(app, exit_status);
  kvr::tool::AddShowCommand(app, exit_status);
  kvr::tool::AddCatCommand(app, exit_status);
  kvr::tool::AddPlotCommand(app, exit_status);
  kvr::tool::AddGenerateCommand(app, exit_status);
  kvr::tool::AddCheckCommand(app, exit_status);
  kvr::tool::AddRemoveCommand(app, exit_status);
  kvr::tool::AddCompactCommand(app, exit_status);
  kvr::tool::AddImportUffCommand(app, exit_status);
  kvr::tool::AddExportUffCommand(app, exit_status);
  kvr::tool::AddSalvageCommand(app, exit_status);
#ifdef KVR_VIEW
  kvr::tool::AddViewCommand(app, exit_status);
#endif
  kvrnci();
  app.set_version_flag("--version", Version(), "Print the version and exit");
  if (UnknownCommand(app, argc, argv)) return kUsageError;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // One line: what is wrong, and where the arguments are described.
    std::string help = "kvr";
    for (const CLI::App* sub : app.get_subcommands()) help += " " + sub->get_name();
    std::string what = e.what();
    // CLI11 starts some messages with a capital, as whole sentences.
    if (what.size() > 1 && std::isupper(static_cast<unsigned char>(what[0])) &&
        std::islower(static_cast<unsigned char>(what[1]))) {
      what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
    }
    fmt::print(stderr, "kvr: {}; {} --help lists the arguments\n", what, help);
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
