// Answers shared for a while: one query for many callers (one object
// between them), a stale answer for the others while one caller asks
// again, and a failed question that leaves what was kept.
#include "fresh_answers.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace quillan::serve {
namespace {

using Kept = std::shared_ptr<const int>;

TEST(FreshAnswers, OneQuestionServesEveryCallerWhileFresh) {
  FreshAnswers<int> answers(std::chrono::hours(1), 8);
  int asked = 0;
  const auto ask = [&](int& out, std::string&) { out = ++asked; return true; };
  Kept a, b, c;
  std::string error;
  ASSERT_TRUE(answers.Get("q=x", a, error, ask));
  ASSERT_TRUE(answers.Get("q=x", b, error, ask));
  ASSERT_TRUE(answers.Get("q=y", c, error, ask));  // another question: asked on its own
  EXPECT_EQ(1, *a);
  EXPECT_EQ(a.get(), b.get());  // the same object: what is made from it can be kept with it
  EXPECT_EQ(2, *c);
  EXPECT_EQ(2, asked);
}

TEST(FreshAnswers, AStaleAnswerServesOthersWhileOneCallerAsksAgain) {
  FreshAnswers<int> answers(std::chrono::seconds(0), 8);  // stale at once
  std::string error;
  Kept first;
  ASSERT_TRUE(answers.Get("q", first, error, [](int& out, std::string&) { out = 1; return true; }));
  std::promise<void> inside, release;
  std::thread asker([&] {
    Kept out;
    std::string why;
    answers.Get("q", out, why, [&](int& value, std::string&) {
      inside.set_value();
      release.get_future().wait();
      value = 2;
      return true;
    });
  });
  inside.get_future().wait();
  Kept other;
  bool askedToo = false;
  ASSERT_TRUE(answers.Get("q", other, error, [&](int& value, std::string&) {
    askedToo = true;
    value = 3;
    return true;
  }));
  EXPECT_EQ(1, *other);  // the kept answer, without a second question
  EXPECT_FALSE(askedToo);
  release.set_value();
  asker.join();
  Kept after;
  ASSERT_TRUE(answers.Get("q", after, error, [](int& value, std::string&) { value = 4; return true; }));
  EXPECT_EQ(4, *after);  // stale again at once: asked again, by this caller
}

TEST(FreshAnswers, AFailedQuestionSaysWhyAndKeepsNothingNew) {
  FreshAnswers<int> answers(std::chrono::hours(1), 8);
  Kept out;
  std::string error;
  EXPECT_FALSE(answers.Get("q", out, error, [](int&, std::string& why) {
    why = "the store is away";
    return false;
  }));
  EXPECT_EQ("the store is away", error);
  // Nothing was kept: the next caller asks.
  ASSERT_TRUE(answers.Get("q", out, error, [](int& value, std::string&) { value = 7; return true; }));
  EXPECT_EQ(7, *out);
}

}  // namespace
}  // namespace quillan::serve
