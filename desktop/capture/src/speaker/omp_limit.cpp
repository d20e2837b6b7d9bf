#include "speaker/omp_limit.h"

#include <unistd.h>
#include <cstdlib>

namespace vornic_capture {

void ensureSingleOmpThread(char** argv) {
  if (std::getenv("OMP_THREAD_LIMIT") != nullptr) return;
  if (::setenv("OMP_THREAD_LIMIT", "1", 1) != 0) return;
  ::execv("/proc/self/exe", argv);
}

}  // namespace vornic_capture
