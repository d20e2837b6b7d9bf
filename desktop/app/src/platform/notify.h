// System notifications over libnotify (org.freedesktop.Notifications) under the application name "Vornic".
//
//   if (auto st = notify::post("Итог готов", "Планёрка · задач: 3. …"); !st) log(st.error().full());
#pragma once

#include <string_view>

#include "util/error.h"

namespace vornic_desktop::notify {

// Posts one notification. Both texts are plain: the body is escaped when the server reads markup in
// bodies, so "<b>" or "&" from a meeting title shows as written. The error says why it was not shown.
Status post(std::string_view title, std::string_view body);

}  // namespace vornic_desktop::notify
