#pragma once

#include <string>

namespace vornic_desktop {

// A random (version 4) UUID as 32 lowercase hexadecimal digits, without hyphens.
std::string uuid_v4_hex();

}  // namespace vornic_desktop
