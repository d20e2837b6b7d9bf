// --list-windows: the window chooser's list as one line of JSON on standard output.
#pragma once

namespace vornic_capture {

// Prints the list and gives 0; without screen access writes "нет доступа к записи экрана" and gives 3.
int runListWindows();

}  // namespace vornic_capture
