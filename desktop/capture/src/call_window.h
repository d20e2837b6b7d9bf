// Which window holds the video call: call applications by name, browsers by a call page's title.
#pragma once

#include <optional>
#include <string>

#include "windows.h"

namespace vornic_capture {

enum class AppKind { Call, Browser, Own };

// Whether any of the window's application keys names an app of this kind in the app table:
// Call keys are lower-case fragments of a lower-cased key; Browser and Own keys match exactly.
bool appIs(const WindowInfo& window, AppKind kind);

// The on-screen, at least 400 x 300 window of a call app, or of a browser showing a call page;
// the largest wins, the earliest among equals.
std::optional<WindowInfo> findCallWindow(const Snapshot& snapshot);

// "<app id> «<title>»" of the first 12 on-screen windows of at least 400 x 300, joined by "; ".
std::string describeWindows(const Snapshot& snapshot);

}  // namespace vornic_capture
