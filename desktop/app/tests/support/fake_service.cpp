#include "fake_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <csignal>
#include <cstdio>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace vornic_desktop::fake {

std::optional<std::string> Recorded::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
  return std::nullopt;
}

json::Value Recorded::json() const {
  auto v = json::parse(body);
  return v ? std::move(*v) : json::Value(nullptr);
}

Reply Reply::json(int status, const json::Value& value) { return text(status, json::dump(value), "application/json"); }

Reply Reply::text(int status, std::string body, std::string content_type) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

Reply Reply::empty(int status) { return text(status, "", ""); }

FakeService::FakeService() { listen(); }

FakeService::FakeService(int port) : port_(port) { listen(); }

FakeService::FakeService(const Tls& tls) : tls_files_(tls), tls_(true) { listen(); }

void FakeService::listen() {
  // A client that hangs up mid-answer must not kill the test process.
  std::signal(SIGPIPE, SIG_IGN);
  if (tls_files_)
    server_ = std::make_unique<httplib::SSLServer>(tls_files_->cert_file.c_str(), tls_files_->key_file.c_str());
  else server_ = std::make_unique<httplib::Server>();
  auto route = [this](const httplib::Request& req, httplib::Response& res) {
    Recorded r;
    r.method = req.method;
    const std::string& target = req.target.empty() ? req.path : req.target;
    const size_t q = target.find('?');
    r.path = target.substr(0, q);
    r.query = q == std::string::npos ? "" : target.substr(q + 1);
    for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
    r.body = req.body;
    Reply reply = answer(r);
    if (!pause(reply.delay)) return;
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    if (reply.chunk_size == 0 && !reply.chunked) {
      if (!reply.body.empty() || !reply.content_type.empty()) res.set_content(reply.body, reply.content_type);
      return;
    }
    auto body = std::make_shared<std::string>(std::move(reply.body));
    const size_t piece = reply.chunk_size ? reply.chunk_size : body->size();
    const milliseconds gap = reply.chunk_delay;
    auto provide = [this, body, piece, gap](size_t offset, httplib::DataSink& sink) {
      if (offset >= body->size()) {
        sink.done();
        return true;
      }
      if (!pause(gap)) return false;
      const size_t n = std::min(piece, body->size() - offset);
      return sink.write(body->data() + offset, n);
    };
    if (reply.chunked) {
      res.set_chunked_content_provider(reply.content_type, provide);
    } else {
      res.set_content_provider(
          body->size(), reply.content_type,
          [provide](size_t offset, size_t, httplib::DataSink& sink) { return provide(offset, sink); });
    }
  };
  server_->Get(".*", route).Post(".*", route).Patch(".*", route).Delete(".*", route).Put(".*", route);
  // Short keep-alive: a kept-alive client connection otherwise holds up shutdown for 5 s.
  server_->set_read_timeout(5, 0).set_write_timeout(5, 0).set_keep_alive_timeout(1);
  if (port_ == 0) port_ = server_->bind_to_any_port("127.0.0.1");
  else if (!server_->bind_to_port("127.0.0.1", port_)) return;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only works on a running server: wait until the accept loop is up.
  while (port_ > 0 && !server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeService::~FakeService() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  set_listening(false);
}

void FakeService::set_listening(bool on) {
  std::lock_guard serial(listening_mutex_);
  if (on == (server_ != nullptr && thread_.joinable())) return;
  if (on) {
    listen();
    return;
  }
  server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

bool FakeService::listening() const {
  std::lock_guard serial(listening_mutex_);
  return server_ != nullptr && thread_.joinable();
}

std::string FakeService::base() const { return fmt::format("{}://127.0.0.1:{}", tls_ ? "https" : "http", port_); }

void FakeService::reply(const std::string& method, const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  scripts_[{method, path}].queue.push_back(std::move(reply));
}

void FakeService::fallback(const std::string& method, const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  scripts_[{method, path}].fallback = std::move(reply);
}

void FakeService::handle(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  scripts_[{method, path}].handler = std::move(handler);
}

void FakeService::handle_any(Handler handler) {
  std::lock_guard lock(mutex_);
  any_ = std::move(handler);
}

Reply FakeService::answer(const Recorded& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    changed_.notify_all();
    auto it = scripts_.find({request.method, request.path});
    if (it != scripts_.end()) {
      Script& s = it->second;
      if (!s.queue.empty()) {
        Reply r = std::move(s.queue.front());
        s.queue.erase(s.queue.begin());
        return r;
      }
      if (s.handler) handler = s.handler;
      else if (s.fallback) return *s.fallback;
    }
    if (!handler) handler = any_;
  }
  if (handler) return handler(request);
  return Reply::json(404, {{"detail", "not scripted"}});
}

bool FakeService::pause(milliseconds d) {
  if (d.count() <= 0) return true;
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, d, [this] { return stopping_; });
}

std::vector<Recorded> FakeService::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<Recorded> FakeService::requests(const std::string& method, const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<Recorded> out;
  for (const Recorded& r : requests_)
    if (r.method == method && r.path == path) out.push_back(r);
  return out;
}

bool FakeService::wait_for_requests(size_t n, milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

void FakeService::clear() {
  std::lock_guard lock(mutex_);
  scripts_.clear();
  any_ = nullptr;
  requests_.clear();
}

std::string refused_base() {
  // A port bound for the life of the process but never listened on: connections are refused, and no
  // other process can take the port in the meantime.
  static const int port = [] {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      return static_cast<int>(ntohs(addr.sin_port));
    if (fd >= 0) ::close(fd);
    return 1;
  }();
  return fmt::format("http://127.0.0.1:{}", port);
}

std::optional<Tls> self_signed_certificate(const std::string& dir) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  bool ok = key && cert;
  if (ok) {
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
    ok = san && X509_add_ext(cert, san, -1) && X509_sign(cert, key, EVP_sha256());
    X509_EXTENSION_free(san);
  }
  Tls tls{dir + "/cert.pem", dir + "/key.pem"};
  if (ok) {
    FILE* c = std::fopen(tls.cert_file.c_str(), "w");
    FILE* k = std::fopen(tls.key_file.c_str(), "w");
    ok = c && k && PEM_write_X509(c, cert) && PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
    if (c) std::fclose(c);
    if (k) std::fclose(k);
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!ok) return std::nullopt;
  return tls;
}

}  // namespace vornic_desktop::fake
