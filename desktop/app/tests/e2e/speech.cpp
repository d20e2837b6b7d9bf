#include "e2e/speech.h"

#include <signal.h>

#include <chrono>

#include <fmt/format.h>

#include "platform/process.h"

namespace vornic_desktop::e2e {

namespace {

using namespace std::chrono_literals;

struct Line {
  const char* voice;
  const char* sink;
  const char* text;
};

// Who says what, in turn; each line lasts a few seconds.
constexpr Line kLines[] = {
    {"ru+f3", "mic_feed", "Доброе утро, коллеги. Давайте начнём планёрку и пройдём по задачам недели."},
    {"en-us+m3", "sys_out",
     "Good morning. The release build is ready, and the tests passed on every machine last night."},
    {"ru+f3", "mic_feed", "Отлично. Тогда в пятницу выпускаем, а отчёт для клиента я подготовлю к четвергу."},
    {"en-us+m3", "sys_out", "I will check the installer on the old laptops and send you the results tomorrow morning."},
    {"ru+f3", "mic_feed", "Хорошо. Остался вопрос с переводом документации, кто возьмёт его на себя?"},
    {"en-us+m3", "sys_out",
     "I can take the documentation, but I need the final screenshots from the design team first."},
};

}  // namespace

Result<std::unique_ptr<Conversation>> Conversation::make(const std::filesystem::path& dir) {
  std::vector<Turn> turns;
  for (size_t i = 0; i < std::size(kLines); ++i) {
    const auto wav = dir / fmt::format("turn{}.wav", i);
    auto r = process::run({"espeak-ng", "-v", kLines[i].voice, "-s", "150", "-w", wav.string(), kLines[i].text}, 60s);
    if (!r) return fail(r.error());
    if (!r->status.success()) return fail(fmt::format("espeak-ng: exit {}: {}", r->status.code, r->err));
    turns.push_back({wav, kLines[i].sink});
  }
  return std::unique_ptr<Conversation>(new Conversation(std::move(turns)));
}

Conversation::~Conversation() { stop(); }

void Conversation::start() {
  stop_ = false;
  thread_ = std::thread([this] { run(); });
}

void Conversation::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

size_t Conversation::finished(const std::string& sink) const {
  std::lock_guard lock(mutex_);
  return sink == "mic_feed" ? mic_done_ : system_done_;
}

void Conversation::run() {
  for (size_t i = 0; !stop_; i = (i + 1) % turns_.size()) {
    const Turn& t = turns_[i];
    auto child = process::spawn({"paplay", "-d", t.sink, t.wav.string()});
    if (!child) return;
    speaking_ = true;
    std::optional<process::ExitStatus> st;
    while (!(st = child->try_wait()) && !stop_) std::this_thread::sleep_for(20ms);
    speaking_ = false;
    if (!st) {
      (void)child->signal(SIGTERM);
      (void)child->wait();
      return;
    }
    if (st->success()) {
      std::lock_guard lock(mutex_);
      ++(t.sink == "mic_feed" ? mic_done_ : system_done_);
    }
    // A pause between turns, as between people: speech detection ends an utterance on it.
    for (int n = 0; n < 40 && !stop_; ++n) std::this_thread::sleep_for(20ms);
  }
}

}  // namespace vornic_desktop::e2e
