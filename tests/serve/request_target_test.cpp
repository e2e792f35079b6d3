// A request's target read as the pages take it: percent-decoding, '+' in a
// query, the first of a repeated name, and bytes kept for the router to
// judge (a NUL, a byte that is not UTF-8).
#include <gtest/gtest.h>

#include "request_target.h"

namespace quillan::serve {
namespace {

struct TargetCase {
  const char* target;
  const char* path;
  std::map<std::string, std::string> query;
};

const TargetCase kCases[] = {
    {"/", "/", {}},
    {"/device/02%3A5C%3Ab1%3A00%3A00%3A01", "/device/02:5C:b1:00:00:01", {}},
    {"/a+b?x=a+b", "/a+b", {{"x", "a b"}}},
    {"/devices?q=10.1.&state=online&&sort=", "/devices",
     {{"q", "10.1."}, {"state", "online"}, {"sort", ""}}},
    {"/devices?state=gone&state=online", "/devices", {{"state", "gone"}}},
    {"/api?flag", "/api", {{"flag", ""}}},
    {"/x?%41%zz=100%", "/x", {{"A%zz", "100%"}}},
    {"/x?a=%E2%9C%93&b=%C0%AF", "/x", {{"a", "\xE2\x9C\x93"}, {"b", "\xC0\xAF"}}},
    {"/x?sensor=a%00b", "/x", {{"sensor", std::string("a\0b", 3)}}},
    {"/x?=v", "/x", {{"", "v"}}},
};

TEST(RequestTarget, PathAndParametersAreDecodedAsTheyCame) {
  for (const TargetCase& c : kCases) {
    const WebRequest request = ParseRequestTarget(c.target);
    EXPECT_EQ(c.path, request.path) << c.target;
    EXPECT_EQ(c.query, request.query) << c.target;
  }
}

}  // namespace
}  // namespace quillan::serve
