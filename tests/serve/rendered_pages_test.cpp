// A page made from shared answers is made once per set of answers: the
// same objects give the kept bytes, a new object a new page, and a failed
// page is never kept.
#include "rendered_pages.h"

#include <gtest/gtest.h>

namespace quillan::serve {
namespace {

TEST(RenderedPages, KeptOnlyWhileMadeFromTheSameAnswers) {
  RenderedPages pages(8);
  auto page = std::make_shared<const int>(1);
  auto counts = std::make_shared<const int>(2);
  int renders = 0;
  const auto render = [&] { return WebResponse{200, "text/html", std::to_string(++renders)}; };

  EXPECT_EQ("1", pages.Get("/devices?q=a", {page, counts}, render).body);
  EXPECT_EQ("1", pages.Get("/devices?q=a", {page, counts}, render).body);
  EXPECT_EQ("2", pages.Get("/devices?q=b", {page, counts}, render).body);  // another view
  // A new answer with the same content is still a new answer: made again.
  auto newer = std::make_shared<const int>(1);
  EXPECT_EQ("3", pages.Get("/devices?q=a", {newer, counts}, render).body);
  EXPECT_EQ("3", pages.Get("/devices?q=a", {newer, counts}, render).body);
  EXPECT_EQ("4", pages.Get("/devices?q=a", {page, counts}, render).body);  // the old one again
  EXPECT_EQ(4, renders);
}

TEST(RenderedPages, AFailedPageIsMadeAgainForTheNextCaller) {
  RenderedPages pages(8);
  auto page = std::make_shared<const int>(1);
  int renders = 0;
  const auto failing = [&] { ++renders; return WebResponse{500, "text/plain", "store away"}; };
  EXPECT_EQ(500, pages.Get("/api/v1/devices", {page}, failing).status);
  EXPECT_EQ(500, pages.Get("/api/v1/devices", {page}, failing).status);
  EXPECT_EQ(2, renders);
}

// Later pages are answers nobody shares: once gone, their pages make room
// before the pages of answers still handed out.
TEST(RenderedPages, PagesOfAnswersGoneMakeRoomFirst) {
  RenderedPages pages(2);
  auto shared = std::make_shared<const int>(1);
  int renders = 0;
  const auto render = [&] { return WebResponse{200, "text/html", std::to_string(++renders)}; };
  pages.Get("first", {shared}, render);
  pages.Get("later", {std::make_shared<const int>(2)}, render);  // gone once answered
  pages.Get("other", {shared}, render);
  EXPECT_EQ(3, renders);
  EXPECT_EQ("1", pages.Get("first", {shared}, render).body);  // still kept
  EXPECT_EQ(3, renders);
}

TEST(RenderedPages, ManyViewsStartAgainInsteadOfGrowing) {
  RenderedPages pages(2);
  auto page = std::make_shared<const int>(1);
  int renders = 0;
  const auto render = [&] { return WebResponse{200, "text/html", std::to_string(++renders)}; };
  for (const char* key : {"a", "b", "c"}) pages.Get(key, {page}, render);
  EXPECT_EQ(3, renders);
  pages.Get("c", {page}, render);  // the newest is kept after starting again
  EXPECT_EQ(3, renders);
  pages.Get("a", {page}, render);
  EXPECT_EQ(4, renders);
}

}  // namespace
}  // namespace quillan::serve
