// The failure of one HTTP exchange with the service, apart from the client so that other downloads
// (models) report theirs in the same words without linking the client.
//
//   return fail(api::HttpFailure::status_error(404, url).to_error());
//   if (api::has_status(e, 404)) ...   // through any context added on top
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/http.h"
#include "util/error.h"

namespace vornic_desktop::api {

// The failure of one HTTP exchange; the typed innermost cause of every error from the server client.
struct HttpFailure {
  enum class Kind { Status, Send, Decode };
  Kind kind = Kind::Send;
  int status = 0;        // Status: 400..599, or a redirect that was not followed (300..399)
  bool connect = false;  // no connection was made (refused, not resolved, TLS, connect time-out)
  bool timeout = false;  // the connect time-out or the request's time-out ran out
  std::string url;
  std::vector<std::string> causes;  // the lower layers' words, outermost first

  // "HTTP status client error (404 Not Found) for url (…)", "HTTP status redirection error (307 …)",
  // "error sending request for url (…)", "error decoding response body for url (…)" — without the causes.
  std::string text() const;
  // The error value: text() with the causes below it, and this failure as its typed cause.
  Error to_error() const;

  static HttpFailure status_error(int status, std::string url);
  static HttpFailure send_error(const http::SendError& e, std::string url);
  static HttpFailure decode_error(std::string cause, std::string url);
};

// The HTTP failure inside an error, through any context added on top; nullptr for plain failures.
const HttpFailure* http_failure(const Error& e);
// Whether the error holds a status error with this code.
bool has_status(const Error& e, int code);
// "Not Found" for 404; "<unknown status code>" for codes without a standard phrase.
std::string_view reason_phrase(int status);

}  // namespace vornic_desktop::api
