#include "platform/secrets.h"

#include <cstdlib>
#include <utility>

#include <libsecret/secret.h>

#include "util/utf8.h"

namespace vornic_desktop::secrets {

namespace {

constexpr const char* kAccount = "refresh-token";
constexpr const char* kLabel = "Vornic sign-in";

const SecretSchema* schema() {
  static const SecretSchema s = {"app.vornic.desktop.RefreshToken",
                                 SECRET_SCHEMA_NONE,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

// One asynchronous libsecret call. The callback owns a reference, so a call given up after its time-out
// can still finish (or never finish) without touching freed memory.
struct Call {
  GMainContext* context = g_main_context_new();
  GCancellable* cancellable = g_cancellable_new();
  bool done = false;
  GError* error = nullptr;
  gchar* password = nullptr;
  gboolean ok = FALSE;
  int refs = 2;  // the caller and the callback

  void unref() {
    if (--refs) return;
    if (password) secret_password_free(password);
    if (error) g_error_free(error);
    g_object_unref(cancellable);
    g_main_context_unref(context);
    delete this;
  }
};

enum class Op { Lookup, Store, Clear };

template <Op op>
void finished(GObject*, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<Call*>(data);
  if constexpr (op == Op::Lookup) call->password = secret_password_lookup_finish(result, &call->error);
  if constexpr (op == Op::Store) call->ok = secret_password_store_finish(result, &call->error);
  if constexpr (op == Op::Clear) call->ok = secret_password_clear_finish(result, &call->error);
  call->done = true;
  call->unref();
}

gboolean on_deadline(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

// Iterates the call's context until it finishes or `ms` pass.
void wait_for(Call* call, guint ms) {
  bool expired = false;
  GSource* timer = g_timeout_source_new(ms);
  g_source_set_callback(timer, on_deadline, &expired, nullptr);
  g_source_attach(timer, call->context);
  while (!call->done && !expired) g_main_context_iteration(call->context, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
}

class KeyringStore final : public SecretStore {
 public:
  explicit KeyringStore(std::chrono::milliseconds timeout) : timeout_(timeout) {}

  Status open() override {
    if (keyring_service().empty()) return fail("the keyring service name is empty");
    return {};
  }

  Result<std::string> get() override {
    TRY(open());
    const std::string service = keyring_service();
    auto* call = start([&](Call* c) {
      secret_password_lookup(schema(), c->cancellable, finished<Op::Lookup>, c, "service", service.c_str(), "account",
                             kAccount, nullptr);
    });
    auto st = finish(call, "reading the refresh token from the keyring");
    if (!st) return std::unexpected(std::move(st.error()));
    if (!call->password) {
      call->unref();
      return fail("no refresh token in the keyring");
    }
    std::string secret = call->password;
    call->unref();
    return secret;
  }

  Status set(std::string_view secret) override {
    TRY(open());
    const std::string service = keyring_service();
    const std::string value(secret);
    auto* call = start([&](Call* c) {
      secret_password_store(schema(), SECRET_COLLECTION_DEFAULT, kLabel, value.c_str(), c->cancellable,
                            finished<Op::Store>, c, "service", service.c_str(), "account", kAccount, nullptr);
    });
    auto st = finish(call, "saving the refresh token in the keyring");
    if (!st) return st;
    const bool ok = call->ok;
    call->unref();
    if (!ok) return fail("saving the refresh token in the keyring: the keyring refused");
    return {};
  }

  Status remove() override {
    TRY(open());
    const std::string service = keyring_service();
    auto* call = start([&](Call* c) {
      secret_password_clear(schema(), c->cancellable, finished<Op::Clear>, c, "service", service.c_str(), "account",
                            kAccount, nullptr);
    });
    auto st = finish(call, "deleting the refresh token from the keyring");
    if (!st) return st;
    call->unref();  // FALSE without an error only means there was nothing to delete
    return {};
  }

 private:
  template <class F>
  Call* start(F&& begin) {
    auto* call = new Call;
    g_main_context_push_thread_default(call->context);
    begin(call);
    return call;
  }

  // Waits for the call; on an error or a time-out the caller's reference is dropped here.
  Status finish(Call* call, std::string_view what) {
    wait_for(call, static_cast<guint>(timeout_.count()));
    if (!call->done) {
      // Give the cancelled call a moment to unwind on this context before it is abandoned.
      g_cancellable_cancel(call->cancellable);
      wait_for(call, 1000);
    }
    g_main_context_pop_thread_default(call->context);
    if (!call->done) {
      call->unref();
      return failf("{}: the keyring did not answer within {} s", what, timeout_.count() / 1000.0);
    }
    if (call->error) {
      std::string message = call->error->message ? call->error->message : "unknown error";
      call->unref();
      return failf("{}: {}", what, message);
    }
    return {};
  }

  std::chrono::milliseconds timeout_;
};

}  // namespace

std::string keyring_service() {
  const char* value = std::getenv("VORNIC_KEYRING");
  if (value && utf8::valid(value)) return value;
  return "vornic";
}

std::unique_ptr<SecretStore> keyring_store(std::chrono::milliseconds timeout) {
  return std::make_unique<KeyringStore>(timeout);
}

Status MemoryStore::open() {
  std::lock_guard lock(mutex_);
  if (faults_.open) return fail("keyring entry unavailable (test)");
  return {};
}

Result<std::string> MemoryStore::get() {
  std::lock_guard lock(mutex_);
  if (faults_.get) return fail("keyring read failed (test)");
  if (!secret_) return fail("no refresh token in the keyring");
  return *secret_;
}

Status MemoryStore::set(std::string_view secret) {
  std::lock_guard lock(mutex_);
  if (faults_.set) return fail("keyring write failed (test)");
  secret_ = std::string(secret);
  return {};
}

Status MemoryStore::remove() {
  std::lock_guard lock(mutex_);
  if (faults_.remove) return fail("keyring delete failed (test)");
  secret_.reset();
  return {};
}

std::optional<std::string> MemoryStore::value() const {
  std::lock_guard lock(mutex_);
  return secret_;
}

void MemoryStore::put(std::optional<std::string> secret) {
  std::lock_guard lock(mutex_);
  secret_ = std::move(secret);
}

void MemoryStore::set_faults(Faults faults) {
  std::lock_guard lock(mutex_);
  faults_ = faults;
}

}  // namespace vornic_desktop::secrets
