// The refresh token's home: one item in the desktop's Secret Service keyring (libsecret), addressed by the
// attributes service ("vornic", or $VORNIC_KEYRING) and account "refresh-token". Nothing is cached; every
// call asks the keyring. There is never a plaintext fallback.
//
//   auto store = secrets::keyring_store();
//   TRY(store->open());                 // the item can be addressed
//   TRY(store->set(refresh_token));     // add or replace
//   auto token = store->get();          // error when missing or unreadable
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace vornic_desktop::secrets {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Checks that the item can be addressed (a usable service name); does not touch the keyring.
  virtual Status open() = 0;
  // The stored secret; a missing item is an error too.
  virtual Result<std::string> get() = 0;
  // Adds the item or replaces its secret.
  virtual Status set(std::string_view secret) = 0;
  // Deletes the item; deleting a missing item succeeds.
  virtual Status remove() = 0;
};

// "vornic", or the value of VORNIC_KEYRING when that is set to valid UTF-8 (even empty: open() then fails).
std::string keyring_service();

// The Secret Service store. Each call runs libsecret's asynchronous API on a private main context and gives
// up after `timeout` (a locked keyring may prompt or never answer), cancelling the call.
std::unique_ptr<SecretStore> keyring_store(std::chrono::milliseconds timeout = std::chrono::seconds(15));

// In memory, for unit tests; each operation can be made to fail.
class MemoryStore final : public SecretStore {
 public:
  Status open() override;
  Result<std::string> get() override;
  Status set(std::string_view secret) override;
  Status remove() override;

  std::optional<std::string> value() const;
  void put(std::optional<std::string> secret);
  struct Faults {
    bool open = false, get = false, set = false, remove = false;
  };
  void set_faults(Faults faults);

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> secret_;
  Faults faults_;
};

}  // namespace vornic_desktop::secrets
