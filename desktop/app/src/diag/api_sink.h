// The server client as the destination of diagnostics uploads.
#pragma once

#include <memory>

#include "api/api.h"
#include "diag/sender.h"

namespace vornic_desktop::diag {

class ApiSink : public DiagnosticsSink {
 public:
  explicit ApiSink(std::shared_ptr<api::Api> api) : api_(std::move(api)) {}
  Result<json::Value> post_diag(std::string_view path, const json::Value& body) override {
    return api_->post_diag(path, body);
  }

 private:
  std::shared_ptr<api::Api> api_;
};

// main: diag::run_sender(std::make_shared<diag::ApiSink>(api));
// IPC "send_log": diag::send_log(api, note).
inline Result<int64_t> send_log(std::shared_ptr<api::Api> api, std::string_view note) {
  ApiSink sink(std::move(api));
  return send_log(sink, note);
}

}  // namespace vornic_desktop::diag
