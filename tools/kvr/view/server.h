// kvr view's web server: the page and the routes it reads the archive
// through, on the loopback addresses only.  Every route reads (none
// writes or deletes); every request must carry the server's token; each
// route bounds what it reads and answers, and a file the library cannot
// read is answered with its sentence.
#ifndef KVR_TOOLS_KVR_VIEW_SERVER_H_
#define KVR_TOOLS_KVR_VIEW_SERVER_H_

#include <memory>
#include <string>

#include "archive.h"

namespace kvr::view {

// What one request may ask for at most.
inline constexpr int kMostPlotRecords = 16;
inline constexpr int kMostHeatmapRecords = 1000;
inline constexpr int kMostExportRecords = 10000;
inline constexpr int kMostRecordsListed = 1 << 20;

class Server {
 public:
  Server(Archive archive, std::string token);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1 and ::1 to `port` (0: a free one, the same on both);
  // returns the port, or throws tool::Error when 127.0.0.1 cannot be bound.
  // ::1 is left out where the machine has no IPv6.
  int Bind(int port);
  // Serves until Stop is called (from another thread or a signal's
  // watcher).
  void Run();
  void Stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A random token of 32 hexadecimal digits, from the system's random source.
std::string NewToken();

}  // namespace kvr::view

#endif  // KVR_TOOLS_KVR_VIEW_SERVER_H_
