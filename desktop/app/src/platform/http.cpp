#include "platform/http.h"

#include <mutex>
#include <vector>

#include <curl/curl.h>

#include "util/fs.h"

namespace vornic_desktop::http {

std::string_view method_name(Method m) {
  switch (m) {
    case Method::Get: return "GET";
    case Method::Post: return "POST";
    case Method::Patch: return "PATCH";
    case Method::Delete: return "DELETE";
  }
  return "GET";
}

namespace {

// Codes that mean no connection came about (the TLS handshake counts as part of connecting).
bool is_connect_failure(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE: return true;
    default: return false;
  }
}

bool has_control_chars(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

SendError plain_error(std::string message) {
  SendError e;
  e.message = std::move(message);
  return e;
}

constexpr int kMaxRedirects = 10;

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

struct Url {
  CURLU* handle = curl_url();
  ~Url() { curl_url_cleanup(handle); }
  bool set(const char* text, unsigned flags = 0) {
    return handle && curl_url_set(handle, CURLUPART_URL, text, flags) == CURLUE_OK;
  }
  std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
    char* out = nullptr;
    if (curl_url_get(handle, part, &out, flags) != CURLUE_OK) return std::nullopt;
    std::string text(out);
    curl_free(out);
    return text;
  }
};

struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(std::string_view url) {
  Url u;
  if (!u.set(std::string(url).c_str())) return std::nullopt;
  auto scheme = u.get(CURLUPART_SCHEME);
  auto host = u.get(CURLUPART_HOST);
  auto port = u.get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Origin{lower(*scheme), lower(*host), *port};
}

// The absolute address a redirect reply's Location names, resolved against the request's address.
std::optional<std::string> location_of(CURL* h, const std::string& url) {
  curl_header* header = nullptr;
  if (curl_easy_header(h, "Location", 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header->value[0])
    return std::nullopt;
  Url u;
  if (!u.set(url.c_str()) || !u.set(header->value, CURLU_URLENCODE)) return std::nullopt;
  return u.get(CURLUPART_URL);
}

struct Transfer {
  CURL* handle = nullptr;
  const HeadSink* on_head = nullptr;
  const ChunkSink* on_chunk = nullptr;
  std::function<bool(const std::string&)> follow;  // whether a redirect to this address is taken
  std::optional<uint64_t> max_body;
  std::string url;
  bool decided = false;
  std::optional<std::string> redirect;  // the address this reply redirects to, when it is followed
  bool head_sent = false;
  bool skip_body = false;
  bool aborted = false;
  bool too_large = false;
  uint64_t received = 0;

  Head head() const {
    Head h;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    h.status = static_cast<int>(status);
    curl_off_t length = -1;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) h.content_length = static_cast<uint64_t>(length);
    return h;
  }

  // Once the head is in: whether this reply is a redirect that is followed.
  bool redirects() {
    if (!decided) {
      decided = true;
      if (is_redirect(head().status)) {
        auto to = location_of(handle, url);
        if (to && follow(*to)) redirect = std::move(to);
      }
    }
    return redirect.has_value();
  }

  // Runs `on_head` once; false when the body is not wanted.
  bool deliver_head() {
    if (head_sent) return !skip_body;
    head_sent = true;
    skip_body = on_head && *on_head && !(*on_head)(head());
    return !skip_body;
  }

  bool over_limit(uint64_t more) {
    if (!max_body) return false;
    const auto length = head().content_length;
    too_large = (length && *length > *max_body) || received + more > *max_body;
    return too_large;
  }

  static size_t on_write(char* data, size_t size, size_t count, void* self_ptr) {
    auto* self = static_cast<Transfer*>(self_ptr);
    const size_t n = size * count;
    // A followed redirect's body is not wanted; a body past the limit is not read at all.
    if (self->redirects() || self->over_limit(n)) return CURL_WRITEFUNC_ERROR;
    self->received += n;
    if (!self->deliver_head()) return CURL_WRITEFUNC_ERROR;
    if (self->on_chunk && !(*self->on_chunk)(std::string_view(data, n))) {
      self->aborted = true;
      return CURL_WRITEFUNC_ERROR;
    }
    return n;
  }
};

struct HeaderList {
  curl_slist* list = nullptr;
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
  ~HeaderList() { curl_slist_free_all(list); }
};

class CurlClient final : public Client {
 public:
  explicit CurlClient(Options options) : options_(options) {}
  ~CurlClient() override {
    for (CURL* h : idle_) curl_easy_cleanup(h);
  }

  SendResult<Response> send(const Request& request) override {
    Response response;
    ChunkSink collect = [&response](std::string_view chunk) {
      response.body.append(chunk);
      return true;
    };
    auto head = perform(request, nullptr, collect);
    if (!head) return std::unexpected(std::move(head.error()));
    response.status = head->status;
    response.content_length = head->content_length;
    return response;
  }

  SendResult<Head> stream(const Request& request, const HeadSink& on_head, const ChunkSink& on_chunk) override {
    return perform(request, &on_head, on_chunk);
  }

  // A first handle proves libcurl works; it then serves the first request.
  bool ready() {
    CURL* h = curl_easy_init();
    if (!h) return false;
    release(h);
    return true;
  }

 private:
  // Handles are reused so that connections stay open between requests; each serves one thread at a time.
  CURL* acquire() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        CURL* h = idle_.back();
        idle_.pop_back();
        curl_easy_reset(h);
        return h;
      }
    }
    return curl_easy_init();
  }
  void release(CURL* h) {
    std::lock_guard lock(mutex_);
    idle_.push_back(h);
  }

  SendResult<Head> perform(const Request& request, const HeadSink* on_head, const ChunkSink& on_chunk) {
    if (request.bearer && has_control_chars(*request.bearer))
      return std::unexpected(plain_error("the access token is not a valid header value"));
    CURL* h = acquire();
    if (!h) return std::unexpected(plain_error("libcurl could not create a transfer"));
    Request hop = request;
    SendResult<Head> result;
    for (int followed = 0;; ++followed) {
      std::optional<std::string> next;
      const auto follow = [&](const std::string& to) {
        return followed < kMaxRedirects && follows(request.redirects, hop.url, to);
      };
      result = run(h, hop, on_head, on_chunk, follow, next);
      if (!result || !next) break;
      hop = redirected(hop, result->status, std::move(*next));
    }
    // A server that sends a body after 204 or 304 leaves bytes on the connection that would be read as
    // the next answer: such a connection is not reused.
    if (result && (result->status == 204 || result->status == 304)) {
      curl_easy_cleanup(h);
    } else {
      release(h);
    }
    return result;
  }

  // One exchange; `next` is set when the reply is a redirect that `follow` takes.
  SendResult<Head> run(CURL* h, const Request& request, const HeadSink* on_head, const ChunkSink& on_chunk,
                       const std::function<bool(const std::string&)>& follow, std::optional<std::string>& next) {
    curl_easy_reset(h);
    char errbuf[CURL_ERROR_SIZE] = {};
    Transfer transfer;
    transfer.handle = h;
    transfer.on_head = on_head;
    transfer.on_chunk = &on_chunk;
    transfer.follow = follow;
    transfer.max_body = request.max_body;
    transfer.url = request.url;
    HeaderList headers;

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, one exchange at a time, so that each is checked against the rule.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options_.ca_file) curl_easy_setopt(h, CURLOPT_CAINFO, options_.ca_file->c_str());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
    const auto limit = request.timeout ? request.timeout : options_.request_timeout;
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limit ? static_cast<long>(limit->count()) : 0L);
    if (options_.idle_timeout) {
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.idle_timeout->count()));
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::on_write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

    switch (request.method) {
      case Method::Get: curl_easy_setopt(h, CURLOPT_HTTPGET, 1L); break;
      case Method::Post: curl_easy_setopt(h, CURLOPT_POST, 1L); break;
      case Method::Patch:
      case Method::Delete:
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, std::string(method_name(request.method)).c_str());
        break;
    }
    const bool has_body = request.json_body.has_value();
    if (has_body || request.method == Method::Post) {
      const std::string& body = has_body ? *request.json_body : empty_;
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    }
    // No form content type by default, and no "Expect: 100-continue" pause before larger bodies.
    headers.add(has_body ? "Content-Type: application/json" : "Content-Type:");
    headers.add("Expect:");
    if (request.bearer) headers.add("Authorization: Bearer " + *request.bearer);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);

    const CURLcode code = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    if (transfer.redirect || ((code == CURLE_OK || code == CURLE_WRITE_ERROR) && !transfer.head_sent &&
                              !transfer.too_large && transfer.redirects())) {
      next = transfer.redirect;
      return transfer.head();
    }
    if (transfer.too_large) {
      SendError e = plain_error("ответ сервера больше " + fs::size_text(*request.max_body));
      e.aborted = true;
      return std::unexpected(std::move(e));
    }
    if (transfer.skip_body && code == CURLE_WRITE_ERROR) return transfer.head();
    if (code != CURLE_OK) return std::unexpected(send_error(h, code, errbuf, transfer.aborted));
    if (!transfer.head_sent) transfer.deliver_head();
    return transfer.head();
  }

  static SendError send_error(CURL* h, CURLcode code, const char* errbuf, bool aborted) {
    SendError e;
    e.message = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
    e.aborted = aborted;
    e.timeout = code == CURLE_OPERATION_TIMEDOUT;
    e.connect = is_connect_failure(code);
    if (e.timeout) {
      // Before the transfer could start (TCP and TLS done) the time-out is a connect time-out.
      curl_off_t pretransfer = 0;
      curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
      e.connect = pretransfer == 0;
    }
    return e;
  }

  Options options_;
  std::mutex mutex_;
  std::vector<CURL*> idle_;
  const std::string empty_;
};

}  // namespace

bool follows(Redirects rule, std::string_view from, std::string_view to) {
  const auto a = origin_of(from);
  const auto b = origin_of(to);
  if (!a || !b) return false;
  if (b->scheme != "http" && b->scheme != "https") return false;
  if (*a == *b) return true;
  return rule == Redirects::AnyHttpsHost && b->scheme == "https";
}

Request redirected(const Request& request, int status, std::string to) {
  Request next = request;
  const bool same_origin = origin_of(request.url) == origin_of(to);
  next.url = std::move(to);
  if (status == 303 || ((status == 301 || status == 302) && request.method == Method::Post)) {
    next.method = Method::Get;
    next.json_body.reset();
  }
  if (!same_origin) next.bearer.reset();
  return next;
}

Result<std::unique_ptr<Client>> make_client(Options options) {
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return failf("libcurl: {}", curl_easy_strerror(global));
  auto client = std::make_unique<CurlClient>(options);
  if (!client->ready()) return fail("libcurl could not create a transfer");
  return std::unique_ptr<Client>(std::move(client));
}

}  // namespace vornic_desktop::http
