// vornic-fake-service: the end-to-end test's service on its own, to try the whole road by hand on one
// machine. Sign in from the window with any login and password (or any e-mail code, or Telegram, which
// is confirmed at once); recordings go live, are finished and get their summary at once.
//   vornic-fake-service [--port 8765]      # prints its address, then one line per request
//   VORNIC_SERVER=http://127.0.0.1:8765 build/desktop/app/vornic-desktop
// SIGUSR1 starts or ends an outage (connections refused); Ctrl-C or SIGTERM stops it.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "e2e/scripted_service.h"

int main(int argc, char** argv) {
  using namespace vornic_desktop;
  e2e::ServiceOptions options;
  options.port = 8765;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      options.port = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: vornic-fake-service [--port N]   (0: any free port)\n");
      return 2;
    }
  }
  options.on_request = [](const fake::Recorded& r, int status) {
    std::printf("%s %s%s%s -> %d\n", r.method.c_str(), r.path.c_str(), r.query.empty() ? "" : "?", r.query.c_str(),
                status);
    std::fflush(stdout);
  };

  // The signals are taken by sigwait below, never by a handler on one of the server's threads.
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGINT, SIGTERM, SIGUSR1}) sigaddset(&signals, s);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  e2e::ScriptedService svc(options);
  if (!svc.listening()) {
    std::fprintf(stderr, "vornic-fake-service: port %d is taken\n", options.port);
    return 1;
  }
  std::printf("vornic-fake-service: %s\n", svc.base().c_str());
  std::fflush(stdout);
  for (;;) {
    int s = 0;
    if (sigwait(&signals, &s) != 0) continue;
    if (s != SIGUSR1) break;
    const bool online = !svc.listening();
    svc.set_online(online);
    std::printf("vornic-fake-service: %s\n", online ? "back online" : "offline: connections refused");
    std::fflush(stdout);
  }
  return 0;
}
