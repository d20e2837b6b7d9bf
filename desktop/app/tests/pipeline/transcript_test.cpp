#include "pipeline/transcript.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vornic_desktop::pipeline {
namespace {

using api::Segment;
using api::SpeakerMark;
using asr::Word;

const std::string kUser = "Я";

std::vector<std::string> named(size_t n, const std::string& name) { return std::vector<std::string>(n, name); }

TEST(GroupWords, CapsJoinsAndSplitsByTheConstants) {
  // A word from 10.0 s to 14.0 s ends at 11.5 s.
  EXPECT_EQ(group_words({{" долго", 10.0, 14.0}}, {kUser}), (std::vector<Segment>{{kUser, 10.0, 11.5, "долго"}}));
  // Pauses of 0.75 s and of exactly 0.8 s join, 0.875 s does not.
  EXPECT_EQ(group_words({{" а", 1.0, 1.25}, {" б", 2.0, 2.5}}, named(2, kUser)),
            (std::vector<Segment>{{kUser, 1.0, 2.5, "а б"}}));
  ASSERT_EQ(1.8 - 1.0, 0.8);
  EXPECT_EQ(group_words({{" а", 0.5, 1.0}, {" б", 1.8, 2.0}}, named(2, kUser)),
            (std::vector<Segment>{{kUser, 0.5, 2.0, "а б"}}));
  EXPECT_EQ(group_words({{" а", 1.0, 1.25}, {" б", 2.125, 2.5}}, named(2, kUser)),
            (std::vector<Segment>{{kUser, 1.0, 1.25, "а"}, {kUser, 2.125, 2.5, "б"}}));
  // Joining takes the word's capped end even when it is earlier than the segment's.
  EXPECT_EQ(group_words({{" а", 0.0, 5.0}, {" б", 1.0, 1.2}}, named(2, kUser)),
            (std::vector<Segment>{{kUser, 0.0, 1.2, "а б"}}));
}

TEST(GroupWords, ASegmentSpansAtMostThirtySeconds) {
  std::vector<Word> words;
  for (int i = 0; i < 70; i++) words.push_back({" с", 0.5 * i, 0.5 * i + 0.4});
  const auto segments = group_words(words, named(words.size(), kUser));
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_DOUBLE_EQ(segments[0].end, 29.5 + 0.4);  // word 59; word 60 would end 30.4 s after the start
  EXPECT_EQ(segments[1].start, 30.0);
}

TEST(GroupWords, SpeakersNeverShareASegment) {
  const std::vector<Word> words = {{" раз", 1.0, 1.2}, {" два", 1.0, 1.2}, {" три", 1.3, 1.4}, {" четыре", 1.5, 1.6}};
  const auto segments = group_words(words, {kUser, "Анна", "Борис", "Борис"});
  EXPECT_EQ(segments, (std::vector<Segment>{
                          {kUser, 1.0, 1.2, "раз"}, {"Анна", 1.0, 1.2, "два"}, {"Борис", 1.3, 1.6, "три четыре"}}));
}

TEST(GroupWords, TextsAreJoinedUnchangedThenWhiteSpaceCollapsed) {
  const std::vector<Word> words = {
      {" Привет", 0.0, 0.3}, {",", 0.3, 0.35}, {" мир", 0.4, 0.6}, {"\u3000 ", 0.6, 0.7}, {" \u00a0и  всё ", 0.7, 0.9}};
  EXPECT_EQ(group_words(words, named(words.size(), kUser))[0].text, "Привет, мир и всё");
}

TEST(LabelByMarks, NearestMarkToTheShiftedCentre) {
  const std::vector<Word> word = {{" w", 4.0, 5.0}};  // shifted centre 5.2 s
  EXPECT_EQ(label_by_marks(word, {}), (std::vector<std::string>{"Спикер 2"}));
  EXPECT_EQ(label_by_marks(word, {{6.6, "Анна"}}), (std::vector<std::string>{"Анна"}));
  EXPECT_EQ(label_by_marks(word, {{6.8, "Анна"}}), (std::vector<std::string>{"Спикер 2"}));
  EXPECT_EQ(label_by_marks(word, {{4.2, "Анна"}, {5.5, "Борис"}, {6.0, "Вера"}}), (std::vector<std::string>{"Борис"}));

  const double c = (4.0 + 5.0) * 0.5 + 0.7;
  // Equal distances: the earlier mark in time wins, whatever the file order.
  EXPECT_EQ(label_by_marks(word, {{c + 0.5, "Позже"}, {c - 0.5, "Раньше"}}), (std::vector<std::string>{"Раньше"}));
  // Equal times keep file order.
  EXPECT_EQ(label_by_marks(word, {{c, "Первый"}, {c, "Второй"}}), (std::vector<std::string>{"Первый"}));
}

TEST(LabelByMarks, NamesEveryWordFromUnorderedMarks) {
  const std::vector<Word> words = {{" a", 0.0, 0.5}, {" b", 10.0, 10.5}, {" c", 20.0, 20.5}, {" d", NAN, 1.0}};
  const std::vector<SpeakerMark> marks = {{21.0, "Вера"}, {std::nan(""), "Никто"}, {1.0, "Анна"}, {-5.0, "Глеб"}};
  EXPECT_EQ(label_by_marks(words, marks), (std::vector<std::string>{"Анна", "Спикер 2", "Вера", "Спикер 2"}));
}

struct EchoCase {
  const char* name;
  std::vector<Segment> segments;
  std::vector<std::string> kept;  // texts that remain, in order
};

TEST(DedupeEcho, DropsOnlyTheUsersEchoes) {
  const std::vector<EchoCase> cases = {
      {"letter case only, 1.5 s later",
       {{"Анна", 0.0, 1.0, "Привет всем коллегам"}, {kUser, 1.5, 2.0, "привет Всем КОЛЛЕГАМ"}},
       {"Привет всем коллегам"}},
      {"starts 2.0 s apart",
       {{"Анна", 0.0, 1.0, "Привет всем коллегам"}, {kUser, 2.0, 3.0, "привет всем коллегам"}},
       {"Привет всем коллегам", "привет всем коллегам"}},
      {"echo lagging 0.5 s",
       {{kUser, 10.5, 11.0, "бюджет на квартал"}, {"Анна", 10.0, 11.0, "бюджет на квартал"}},
       {"бюджет на квартал"}},
      {"echo heard before the far end's segment starts",
       {{kUser, 9.9, 10.5, "бюджет на квартал"}, {"Анна", 10.0, 11.0, "бюджет на квартал"}},
       {"бюджет на квартал"}},
      {"the user repeats the far end 5 s later",
       {{"Анна", 10.0, 11.0, "бюджет на квартал"}, {kUser, 15.0, 16.0, "бюджет на квартал"}},
       {"бюджет на квартал", "бюджет на квартал"}},
      {"one word of the user inside a longer segment",
       {{"Анна", 3.0, 4.0, "ну да конечно"}, {kUser, 3.2, 3.4, "да"}},
       {"ну да конечно"}},
      {"a backchannel said on both sides at once", {{kUser, 3.0, 3.2, "ага"}, {"Анна", 3.4, 3.6, "Ага"}}, {"Ага"}},
      {"double talk with other words",
       {{kUser, 5.0, 7.0, "я думаю стоит перенести"}, {"Анна", 5.1, 7.0, "давайте обсудим бюджет"}},
       {"я думаю стоит перенести", "давайте обсудим бюджет"}},
      {"7 of 10 words is not more than 0.7",
       {{"Анна", 0.0, 1.0, "a b c d e f g h i j"}, {kUser, 0.5, 1.0, "a b c d e f g x y z"}},
       {"a b c d e f g h i j", "a b c d e f g x y z"}},
      {"8 of 10 words is",
       {{"Анна", 0.0, 1.0, "a b c d e f g h i j"}, {kUser, 0.5, 1.0, "a b c d e f g h y z"}},
       {"a b c d e f g h i j"}},
      {"punctuation stays part of a word", {{"Анна", 0.0, 1.0, "да"}, {kUser, 0.2, 1.0, "да."}}, {"да", "да."}},
      {"repeated words count once", {{"Анна", 0.0, 1.0, "да нет"}, {kUser, 0.2, 1.0, "да да да"}}, {"да нет"}},
      {"white space only is never dropped",
       {{"Анна", 0.0, 1.0, "да"}, {kUser, 0.0, 1.0, " \u00a0"}},
       {"да", " \u00a0"}},
      {"a system segment under the user's name is the user's",
       {{kUser, 0.0, 1.0, "добрый день"}, {kUser, 0.5, 1.0, "добрый день"}},
       {"добрый день", "добрый день"}},
      {"both of the user's are dropped against another speaker",
       {{kUser, 0.0, 1.0, "добрый день"}, {"Анна", 0.2, 1.0, "Добрый день"}, {kUser, 0.5, 1.0, "добрый день"}},
       {"Добрый день"}},
      {"the far end's own repetition of itself stays",
       {{"Анна", 0.0, 1.0, "повторю ещё раз"}, {"Борис", 0.3, 1.0, "повторю ещё раз"}},
       {"повторю ещё раз", "повторю ещё раз"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> texts;
    for (const Segment& s : dedupe_echo(c.segments, kUser)) texts.push_back(s.text);
    EXPECT_EQ(texts, c.kept) << c.name;
  }
}

TEST(DedupeEcho, LowerCasesCyrillicAndGreekFully) {
  // Ё and final sigma: a byte or ASCII lower-casing would miss both.
  const std::vector<Segment> segments = {{"Анна", 0.0, 1.0, "ЁЛКА ΟΔΟΣ"}, {kUser, 0.5, 1.0, "ёлка οδος"}};
  EXPECT_EQ(dedupe_echo(segments, kUser).size(), 1u);
}

TEST(Assemble, NamesDropsEchoesAndSortsWithTheUserFirst) {
  const std::vector<Word> mic = {{" Добрый", 0.0, 0.4}, {" день", 0.5, 0.9}, {" спасибо", 5.0, 5.3}};
  const std::vector<Word> system = {
      {" Привет", 5.0, 5.4}, {" добрый", 0.3, 0.7}, {" день", 0.8, 1.0}, {" отлично", 20.0, 20.5}};
  const std::vector<SpeakerMark> marks = {{6.0, "Анна"}, {21.0, "Борис"}};
  const auto segments = assemble(mic, system, marks, kUser);
  EXPECT_EQ(segments, (std::vector<Segment>{{"Спикер 2", 0.3, 1.0, "добрый день"},
                                            {kUser, 5.0, 5.3, "спасибо"},
                                            {"Анна", 5.0, 5.4, "Привет"},
                                            {"Борис", 20.0, 20.5, "отлично"}}));
  // The user's "Добрый день" at 0.0 was the far end's at 0.3 coming back through the microphone.
}

TEST(Assemble, MicrophoneOnly) {
  const auto segments = assemble({{" раз", 1.0, 1.2}, {" два", 5.0, 5.2}}, {}, {{1.0, "Анна"}}, kUser);
  EXPECT_EQ(segments, (std::vector<Segment>{{kUser, 1.0, 1.2, "раз"}, {kUser, 5.0, 5.2, "два"}}));
}

}  // namespace
}  // namespace vornic_desktop::pipeline
