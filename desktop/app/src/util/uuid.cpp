#include "util/uuid.h"

#include <uuid/uuid.h>

namespace vornic_desktop::uuid {

std::string v4_hex() {
  uuid_t id;
  uuid_generate_random(id);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (unsigned char b : id) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

}  // namespace vornic_desktop::uuid
