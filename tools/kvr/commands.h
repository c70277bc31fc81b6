// The subcommands of kvr.  Each Add function declares one subcommand with
// its options on app; when the subcommand runs, its exit status goes to
// exit_status.  Failures are thrown as Error (status_text.h).
#ifndef KVR_TOOLS_KVR_COMMANDS_H_
#define KVR_TOOLS_KVR_COMMANDS_H_

#include <CLI/CLI.hpp>

namespace kvr::tool {

void AddInfoCommand(CLI::App& app, int& exit_status);
void AddListCommand(CLI::App& app, int& exit_status);
void AddShowCommand(CLI::App& app, int& exit_status);
void AddCatCommand(CLI::App& app, int& exit_status);
void AddPlotCommand(CLI::App& app, int& exit_status);
void AddGenerateCommand(CLI::App& app, int& exit_status);
void AddCheckCommand(CLI::App& app, int& exit_status);
void AddFindCommand(CLI::App& app, int& exit_status);
void AddRemoveCommand(CLI::App& app, int& exit_status);
void AddCompactCommand(CLI::App& app, int& exit_status);
void AddImportUffCommand(CLI::App& app, int& exit_status);
void AddExportUffCommand(CLI::App& app, int& exit_status);
void AddSalvageCommand(CLI::App& app, int& exit_status);
// Defined only where kvr is built with its web viewer (KVR_VIEW).
void AddViewCommand(CLI::App& app, int& exit_status);

}  // namespace kvr::tool

#endif  // KVR_TOOLS_KVR_COMMANDS_H_
