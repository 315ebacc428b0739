// The loopback stand-in for the asset origin as a program, for tests of the real shell: answers
// every GET with 200 and a body naming the request, except paths under /missing/ (404) and
// /large/N/ (a body of N bytes, made while it is sent, for runs with large assets). Prints
// its origin on the first line of standard output, appends every request target to the log
// file given as its argument, and runs until SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "assets/fake_asset_origin.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fake_origin_server REQUEST_LOG\n");
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before any thread starts

  std::mutex logMutex;
  std::string logPath = argv[1];
  korvath::shell::testing::FakeAssetOrigin origin;
  using Origin = korvath::shell::testing::FakeAssetOrigin;
  origin.setFallback([&](const Origin::Request& r) {
    {
      std::lock_guard lock(logMutex);
      std::ofstream(logPath, std::ios::app) << r.target << " " << r.userAgent << "\n";
    }
    if (r.target.rfind("/missing/", 0) == 0) return Origin::Reply{404, "Not Found", ""};
    if (r.target.rfind("/large/", 0) == 0) {
      Origin::Reply large{200, "OK", ""};
      large.generatedBytes = std::strtoull(r.target.c_str() + 7, nullptr, 10);
      if (large.generatedBytes != 0) return large;
    }
    return Origin::Reply{200, "OK", "asset " + r.target};
  });
  std::printf("%s\n", origin.origin().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}
