// Compiled, never run, by the test util.result_is_nodiscard: dropping a returned Status must draw a warning.
#include "util/error.h"

vornic_desktop::Status save();

void caller() { save(); }
