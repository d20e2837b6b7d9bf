#include "cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <random>

#include <gtest/gtest.h>

#include "log.h"
#include "test_support.h"
#include "window_file.h"

using namespace vornic_capture;
using namespace vornic_capture::testing;

namespace {
CommandLine parse(std::vector<std::string> args) {
  args.insert(args.begin(), "vornic-capture");
  return parseCommandLine(args);
}
}  // namespace

TEST(CommandLine, ChoosesTheModeByPrecedence) {
  struct Case {
    std::vector<std::string> args;
    Mode mode;
  } cases[] = {
      {{}, Mode::Usage},
      {{"--audio"}, Mode::Usage},
      {{"--marks", "m"}, Mode::Usage},
      {{"--audio", "a.wav"}, Mode::Capture},
      {{"--list-windows", "--audio", "a.wav"}, Mode::ListWindows},
      {{"--audio", "a.wav", "--list-windows"}, Mode::ListWindows},
      {{"--list-windows", "--test-image", "f.png"}, Mode::TestImage},
      {{"--audio", "a.wav", "--test-image"}, Mode::Capture},  // a final --test-image has no value
      {{"--test-image"}, Mode::Usage},
      {{"--AUDIO", "a.wav"}, Mode::Usage},  // whole, exact arguments only
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.args).mode, c.mode) << ::testing::PrintToString(c.args);
}

TEST(CommandLine, ValuesAreTheNextArgumentOfTheFirstOccurrence) {
  auto cl = parse({"x", "--audio", "--marks", "--roster", "r.jsonl", "--audio", "b.wav", "--window-file"});
  EXPECT_EQ(cl.mode, Mode::Capture);
  EXPECT_EQ(cl.audio, "--marks");  // whatever follows is the value
  EXPECT_EQ(cl.marks, "--roster");
  EXPECT_EQ(cl.roster, "r.jsonl");
  EXPECT_EQ(cl.windowFile, std::nullopt);  // last argument: absent

  auto plain = parse({"--audio", "s.wav", "--marks"});
  EXPECT_EQ(plain.audio, "s.wav");
  EXPECT_EQ(plain.marks, std::nullopt);
  EXPECT_EQ(parse({"--test-image", "--audio"}).testImage, "--audio");
}

TEST(WindowFile, ParsesOnlyPlainUnsigned32BitNumbers) {
  struct Case {
    std::string text;
    std::optional<uint32_t> id;
  } cases[] = {
      {"1234", 1234},
      {"  1234\n", 1234},
      {"+1234", 1234},
      {"001234", 1234},
      {"\u00a01234\u3000", 1234},
      {"4294967295", 4294967295u},
      {"-0", 0},
      {"-000", 0},
      {"auto", std::nullopt},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"abc", std::nullopt},
      {"12 34", std::nullopt},
      {"0x4d2", std::nullopt},
      {"1234.0", std::nullopt},
      {"-5", std::nullopt},
      {"4294967296", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"++1", std::nullopt},
      {"12\xff", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseWindowChoice(c.text), c.id) << ::testing::PrintToString(c.text);
}

// Only a short regular file is read, and nothing waits on it: whatever else stands there is automatic.
TEST(WindowFile, ReadsOnlyAShortRegularFile) {
  const TempDir tmp;
  const std::filesystem::path dir = tmp.path();
  const auto put = [&](const char* name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  };
  const std::string pad(kWindowFileLimit - 4, ' ');
  EXPECT_EQ(readWindowChoice(put("id", "1234\n")), 1234u);
  EXPECT_EQ(readWindowChoice(put("padded", pad + "1234")), 1234u);
  EXPECT_EQ(readWindowChoice(put("long", pad + " 1234")), std::nullopt);
  EXPECT_EQ(readWindowChoice(put("auto", "auto")), std::nullopt);
  EXPECT_EQ(readWindowChoice((dir / "missing").string()), std::nullopt);
  std::filesystem::create_symlink("/dev/zero", dir / "zero");
  EXPECT_EQ(readWindowChoice((dir / "zero").string()), std::nullopt);
  std::filesystem::create_symlink(dir / "id", dir / "link");
  EXPECT_EQ(readWindowChoice((dir / "link").string()), 1234u);

  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto read = std::async(std::launch::async, [&] { return readWindowChoice(fifo); });
  if (read.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // lets the stuck open go
    if (fd >= 0) ::close(fd);
    ADD_FAILURE() << "waited on a FIFO";
  }
  EXPECT_EQ(read.get(), std::nullopt);
}

// Seeded mutations of what the desktop writes: the file reads as its text parses (automatic past the
// limit), and under the sanitizers no text makes a bad read.
TEST(WindowFile, MutatedFilesReadAsTheirText) {
  std::error_code ec;
  const std::filesystem::path base =
      std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path();
  const std::string path = (base / ("vornic-window-fuzz-" + std::to_string(::getpid()))).string();
  const std::string seeds[] = {"1234", "auto", " +0004294967295\n", "-000",
                               "\u00a0\u3000"
                               "77"};
  const char bytes[] =
      "0123456789+- \t\n\r\v\f\xc2\xa0\xe3\x80\x80\xff\x00"
      "a.";
  std::mt19937 rng(15);
  const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  for (int i = 0; i < 20000; ++i) {
    std::string text = seeds[pick(std::size(seeds))];
    for (int k = 1 + static_cast<int>(pick(4)); k > 0; --k) {
      const size_t at = pick(text.size() + 1);
      switch (pick(4)) {
        case 0: text.insert(at, 1, bytes[pick(sizeof bytes - 1)]); break;
        case 1:
          if (at < text.size()) text.erase(at, 1);
          break;
        case 2: text.insert(at, std::string(pick(2 * kWindowFileLimit), ' ')); break;
        default:
          if (at < text.size()) text[at] = static_cast<char>(rng());
          break;
      }
    }
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; }
    const auto expected = text.size() <= kWindowFileLimit ? parseWindowChoice(text) : std::nullopt;
    ASSERT_EQ(readWindowChoice(path), expected) << ::testing::PrintToString(text);
  }
  std::filesystem::remove(path);
}

TEST(WindowFile, RoomFileGoesBesideTheWindowFile) {
  EXPECT_EQ(roomPathFor("/rec/abc/window.txt"), "/rec/abc/room.txt");
  EXPECT_EQ(roomPathFor("rel/window.txt"), "rel/room.txt");
  EXPECT_EQ(roomPathFor("/window.txt"), "/room.txt");
  EXPECT_EQ(roomPathFor("window.txt"), "room.txt");  // the current folder, not the root
}

// The desktop reads room.txt at any moment: it sees the old line or the new one, never a part.
TEST(WindowFile, RoomFileIsReplacedWholeOrNotAtAll) {
  TempDir dir;
  const std::string room = dir.file("room.txt");
  writeRoomFile(room, "zoom", "Планёрка");
  const int reader = ::open(room.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  writeRoomFile(room, "Gedit", "notes");
  char buf[64] = {};
  const ssize_t n = ::pread(reader, buf, sizeof buf, 0);
  ::close(reader);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "zoom \u2014 Планёрка");
  EXPECT_EQ(readFile(room), "Gedit \u2014 notes");

  // A disk that fills up after 8 bytes of the new line.
  EXPECT_EQ(runWithFileLimit(8,
                             [&] {
                               writeRoomFile(room, "zoom", std::string(4096, 'x'));
                               return 0;
                             }),
            0);
  EXPECT_EQ(readFile(room), "Gedit \u2014 notes");
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(names(), std::vector<std::string>{"room.txt"});

  // room.txt taken by a folder: the rename fails and the temporary file goes.
  const std::string taken = dir.file("taken");
  std::filesystem::create_directories(std::filesystem::path(taken) / "inside");
  writeRoomFile(taken, "zoom", "x");
  EXPECT_EQ(names(), (std::vector<std::string>{"room.txt", "taken"}));
}

TEST(LogLine, KeepsEveryMessageOnOneValidLine) {
  EXPECT_EQ(logText("смотрю окно: a\nb\tc\x7f"), "[capture] смотрю окно: a b c ");
  EXPECT_EQ(logText("bad \xff\xfe title"), "[capture] bad \uFFFD\uFFFD title");
}
