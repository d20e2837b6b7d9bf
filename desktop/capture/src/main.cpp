// vornic-capture: records the system audio and watches the call window for the desktop application.
#include <unistd.h>
#include <cstdio>
#include <string>
#include <vector>

#include "capture_mode.h"
#include "cli.h"
#include "list_mode.h"
#include "log.h"
#include "speaker/test_image.h"

using namespace vornic_capture;

int main(int argc, char** argv) {
  // Taken first: a parent that dies during the start-up must still be noticed.
  const pid_t parentPid = ::getppid();
  const std::vector<std::string> args(argv, argv + argc);
  const CommandLine cl = parseCommandLine(args);
  switch (cl.mode) {
    case Mode::TestImage: return runTestImage(cl.testImage);
    case Mode::ListWindows: return runListWindows();
    case Mode::Capture: {
      const int code = runCapture(cl, parentPid);
      std::fflush(nullptr);
      // Without static destructors: an abandoned audio teardown thread may still be running.
      ::_exit(code);
    }
    case Mode::Usage: break;
  }
  logLine(std::string(kUsage));
  return 2;
}
