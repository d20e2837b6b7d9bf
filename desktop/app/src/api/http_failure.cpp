#include "api/http_failure.h"

#include <fmt/format.h>

namespace vornic_desktop::api {

std::string_view reason_phrase(int status) {
  switch (status) {
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

std::string HttpFailure::text() const {
  std::string out;
  switch (kind) {
    case Kind::Status:
      out = fmt::format("HTTP status {} error ({} {})",
                        status < 400   ? "redirection"
                        : status < 500 ? "client"
                                       : "server",
                        status, reason_phrase(status));
      break;
    case Kind::Send: out = "error sending request"; break;
    case Kind::Decode: out = "error decoding response body"; break;
  }
  if (!url.empty()) out += fmt::format(" for url ({})", url);
  return out;
}

Error HttpFailure::to_error() const {
  if (causes.empty()) return Error(text()).with_cause(*this);
  Error e(causes.back());
  for (size_t i = causes.size() - 1; i-- > 0;) e.context(causes[i]);
  e.context(text());
  return std::move(e).with_cause(*this);
}

HttpFailure HttpFailure::status_error(int status, std::string url) {
  HttpFailure f;
  f.kind = Kind::Status;
  f.status = status;
  f.url = std::move(url);
  return f;
}

HttpFailure HttpFailure::send_error(const http::SendError& e, std::string url) {
  HttpFailure f;
  f.kind = Kind::Send;
  f.connect = e.connect;
  f.timeout = e.timeout;
  f.url = std::move(url);
  f.causes = {e.message};
  return f;
}

HttpFailure HttpFailure::decode_error(std::string cause, std::string url) {
  HttpFailure f;
  f.kind = Kind::Decode;
  f.url = std::move(url);
  f.causes = {std::move(cause)};
  return f;
}

const HttpFailure* http_failure(const Error& e) { return e.cause_as<HttpFailure>(); }

bool has_status(const Error& e, int code) {
  const HttpFailure* f = http_failure(e);
  return f && f->kind == HttpFailure::Kind::Status && f->status == code;
}

}  // namespace vornic_desktop::api
