#pragma once

#include <string>

namespace vornic_desktop::uuid {

// A random (version 4) UUID as 32 lowercase hexadecimal digits, without hyphens.
std::string v4_hex();

}  // namespace vornic_desktop::uuid
