// "[capture] <text>\n" on standard error in one unbuffered write: the program's one message format.
// Kept here so this library links on its own (tests, bench) without the rest of the program.
#pragma once

#include <string_view>

namespace vornic_capture {

void speakerLog(std::string_view text);

}  // namespace vornic_capture
