#include "diag/session.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <system_error>

#include "diag/log.h"
#include "platform/folders.h"
#include "util/fs.h"

namespace vornic_desktop::diag {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

struct sigaction g_previous[kSignalCount];
std::terminate_handler g_previous_terminate = nullptr;
std::atomic<bool> g_installed{false};
// Read in signal context, where the logger's lock may not be taken: decided at installation.
std::atomic<bool> g_signal_logging{true};

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
  }
  return "signal";
}

// Async-signal-safe building blocks: no allocation, no locks, no locale.
struct Buf {
  char data[512];
  size_t len = 0;
  void put(const char* s) {
    while (*s && len < sizeof data) data[len++] = *s++;
  }
  void put_num(unsigned long long v, int width) {
    char tmp[24];
    int n = 0;
    do tmp[n++] = static_cast<char>('0' + v % 10), v /= 10;
    while (v && n < 24);
    while (n < width && n < 24) tmp[n++] = '0';
    while (n > 0 && len < sizeof data) data[len++] = tmp[--n];
  }
  void put_hex(unsigned long long v) {
    put("0x");
    char tmp[20];
    int n = 0;
    do tmp[n++] = "0123456789abcdef"[v & 0xF], v >>= 4;
    while (v && n < 20);
    while (n > 0 && len < sizeof data) data[len++] = tmp[--n];
  }
};

// "[2025-03-01T09:05:07Z" from the real-time clock, by the civil-from-days algorithm.
void put_time(Buf& b) {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  long long secs = ts.tv_sec;
  long long days = secs / 86400, rem = secs % 86400;
  if (rem < 0) rem += 86400, --days;
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const long long y = yoe + era * 400 + (m <= 2);
  b.put("[");
  b.put_num(static_cast<unsigned long long>(y), 4);
  b.put("-");
  b.put_num(m, 2);
  b.put("-");
  b.put_num(d, 2);
  b.put("T");
  b.put_num(static_cast<unsigned long long>(rem / 3600), 2);
  b.put(":");
  b.put_num(static_cast<unsigned long long>(rem / 60 % 60), 2);
  b.put(":");
  b.put_num(static_cast<unsigned long long>(rem % 60), 2);
  b.put("Z");
}

void on_fatal_signal(int sig, siginfo_t* info, void* context) {
  int index = 0;
  while (index < kSignalCount && kFatalSignals[index] != sig) ++index;
  if (g_signal_logging.load()) {
    Buf b;
    put_time(b);
    b.put(" ERROR vornic_desktop::diag] Внутренняя ошибка (паника) в ");
    b.put_hex(reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr));
    b.put(": ");
    b.put(signal_name(sig));
    b.put("\n");
    [[maybe_unused]] ssize_t n = ::write(log::output_fd(), b.data, b.len);
  }
  if (index == kSignalCount) return;
  // Back to the previous disposition, then hand the fault on: a previous handler is called directly; the
  // default action comes from re-raising (the signal is blocked until this handler returns).
  const struct sigaction& prev = g_previous[index];
  sigaction(sig, &prev, nullptr);
  if ((prev.sa_flags & SA_SIGINFO) && prev.sa_sigaction) {
    prev.sa_sigaction(sig, info, context);
  } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
    prev.sa_handler(sig);
  } else {
    raise(sig);
  }
}

void on_terminate() {
  std::string text;
  if (auto e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      text = ex.what();
    } catch (...) {
    }
  }
  if (!log::off()) log::error(kLogTarget, "Внутренняя ошибка (паника) в {}: {}", "std::terminate", text);
  g_signal_logging.store(false);  // the abort that follows is this same fault
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

}  // namespace

stdfs::path marker() { return folders::data_dir() / "running"; }

void install_fault_handler() {
  g_signal_logging.store(log::enabled(log::Level::Error, kLogTarget));
  if (g_installed.exchange(true)) return;
  g_previous_terminate = std::set_terminate(on_terminate);
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction sa {};
    sa.sa_sigaction = on_fatal_signal;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(kFatalSignals[i], &sa, &g_previous[i]);
  }
}

void start_session_at(const stdfs::path& marker_path, const Clock& clock) {
  std::error_code ec;
  if (stdfs::exists(marker_path, ec)) {
    log::warn(kLogTarget,
              "Прошлый запуск завершился неожиданно (вылет, принудительное закрытие или выключение компьютера "
              "без выхода)");
  }
  (void)folders::ensure_private_dir(marker_path.parent_path());
  (void)fs::write_file_atomic(marker_path, rfc3339::format(clock.now(), rfc3339::Offset::PlusZero));
  install_fault_handler();
}

void start_session(const Clock& clock) { start_session_at(marker(), clock); }

void end_session() {
  std::error_code ec;
  stdfs::remove(marker(), ec);
}

}  // namespace vornic_desktop::diag
