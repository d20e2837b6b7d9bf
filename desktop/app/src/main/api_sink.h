// The server client as the destination of diagnostics uploads: where main joins diag to api.
//
//   diag::run_sender(std::make_shared<ApiSink>(api));   // start-up
//   auto id = send_log(api, note);                       // IPC "send_log"
#pragma once

#include <memory>

#include "api/api.h"
#include "diag/sender.h"

namespace vornic_desktop {

class ApiSink : public diag::DiagnosticsSink {
 public:
  explicit ApiSink(std::shared_ptr<api::Api> api) : api_(std::move(api)) {}
  Result<json::Value> post_diag(std::string_view path, const json::Value& body) override {
    return api_->post_diag(path, body);
  }

 private:
  std::shared_ptr<api::Api> api_;
};

// diag::send_log through the server client.
inline Result<int64_t> send_log(std::shared_ptr<api::Api> api, std::string_view note) {
  ApiSink sink(std::move(api));
  return diag::send_log(sink, note);
}

}  // namespace vornic_desktop
