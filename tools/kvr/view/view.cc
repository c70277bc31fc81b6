// kvr view PATH... [--port N] [--open]: a viewer of function files in the
// browser, served from this program on the loopback addresses until Ctrl-C.
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../commands.h"
#include "../status_text.h"
#include "archive.h"
#include "server.h"

extern char** environ;

namespace kvr::tool {
namespace {

constexpr int kUsageError = 2;

struct ViewOptions {
  std::vector<std::string> paths;
  int port = 0;
  bool open = false;
};

// Starts the desktop's browser on url and leaves it running.
void OpenBrowser(const std::string& url) {
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) !=
      0) {
    fmt::print(stderr, "kvr: cannot start a browser (no xdg-open); open the address above\n");
  }
}

int RunView(const ViewOptions& o) {
  if (o.port < 0 || o.port > 65535) {
    throw Error(fmt::format("--port {}: give 0 to 65535 (0: a free port)", o.port),
                kUsageError);
  }
  view::Archive archive = view::Archive::Expand(o.paths);
  if (archive.files().empty()) throw Error("the paths given name no file to view");
  const size_t files = archive.files().size();
  const std::string token = view::NewToken();
  // Ctrl-C and kill are taken by a thread of their own, which stops the
  // server; the server's threads never see them.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  view::Server server(std::move(archive), token);
  const int port = server.Bind(o.port);
  const std::string url = fmt::format("http://127.0.0.1:{}/?token={}", port, token);
  fmt::print("kvr view: {} file{} at {}\n", files, files == 1 ? "" : "s", url);
  fmt::print("kvr view: Ctrl-C stops the server\n");
  std::fflush(stdout);
  if (o.open) OpenBrowser(url);
  std::thread watcher([&server, stops] {
    int got = 0;
    sigwait(&stops, &got);
    server.Stop();
  });
  server.Run();
  // The server may also stop by itself (a failed listen): the watcher is
  // woken to end as well.
  pthread_kill(watcher.native_handle(), SIGTERM);
  watcher.join();
  return 0;
}

}  // namespace

void AddViewCommand(CLI::App& app, int& exit_status) {
  auto o = std::make_shared<ViewOptions>();
  CLI::App* cmd = app.add_subcommand(
      "view",
      "View function files in the browser: a local web server on 127.0.0.1\n"
      "and ::1 serves a page of the files, their records as a table that\n"
      "sorts and filters, plots, a heatmap and every header field.  It\n"
      "prints the address, whose token every request must carry; Ctrl-C\n"
      "stops it.  Nothing is written to the files.");
  cmd->add_option("PATH", o->paths,
                  "function files, folders (the files in them) or patterns such as "
                  "\"runs/*.afu\"")
      ->required();
  cmd->add_option("--port", o->port, "the port to listen on (default: a free one)");
  cmd->add_flag("--open", o->open, "start the default browser on the page");
  cmd->callback([o, &exit_status] { exit_status = RunView(*o); });
}

}  // namespace kvr::tool
