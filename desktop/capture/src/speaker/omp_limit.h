// Tesseract links libgomp, which reads OMP_THREAD_LIMIT once when it is loaded, before main runs.
// Left unset, every recognition spreads over all cores and spins; the program re-executes itself
// with OMP_THREAD_LIMIT=1 instead.
#pragma once

namespace vornic_capture {

// Call first in main. When OMP_THREAD_LIMIT is not set, sets it to 1 and re-executes /proc/self/exe
// with the same argv (same pid, so a parent's process watch is unaffected). Returns when it is set
// already, or when the exec fails (the program then simply runs with the library's threads).
void ensureSingleOmpThread(char** argv);

}  // namespace vornic_capture
