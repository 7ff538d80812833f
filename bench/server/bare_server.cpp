// The yardstick for the score service's request rates: a bare cpp-httplib
// server on the same routes, with the same threads and socket settings,
// answering each request with a fixed reply of the service's size and doing
// nothing else. bench/server_ratio.sh runs it beside the service.
//   bare_server PORT [THREADS (32)]
#include <httplib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bare_server PORT [THREADS]\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const size_t threads = argc > 2 ? size_t(std::atoi(argv[2])) : 32;
  httplib::Server http;
  http.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  http.set_tcp_nodelay(true);
  http.set_keep_alive_timeout(2);
  http.set_keep_alive_max_count(1000);
  // A board of ten rows with the player's own, as the service answers it.
  std::string board = "{\"top\":[";
  for (int i = 1; i <= 10; ++i) {
    if (i > 1) board += ',';
    board += "{\"meta\":\"Spoon Army\",\"name\":\"Kyle " + std::to_string(i) +
             "\",\"rank\":" + std::to_string(i) + ",\"score\":30." + std::to_string(i) +
             ",\"you\":false}";
  }
  board += "],\"total\":100000,\"you\":{\"rank\":4711,\"score\":301.2}}";
  http.Get("/api/scores", [&board](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_content(board, "application/json");
  });
  http.Post("/api/scores", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_content("{\"ok\":true}", "application/json");
  });
  std::fprintf(stderr, "bare_server: listening on http://127.0.0.1:%d\n", port);
  return http.listen("127.0.0.1", port) ? 0 : 1;
}
