// SHA-256 over data fed in pieces (OpenSSL EVP).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vornic_desktop::crypto {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view data);
  // 64 lowercase hexadecimal characters; the digest cannot be fed further afterwards.
  std::string hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vornic_desktop::crypto
