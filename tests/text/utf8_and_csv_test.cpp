// The one reading of UTF-8 and the one writing of CSV fields that the
// command line and the web share.
#include <gtest/gtest.h>

#include <string>

#include "csv_field.h"
#include "utf8_text.h"

namespace quillan::text {
namespace {

TEST(Utf8Text, WellFormedOnlyAndNoNul) {
  const struct {
    std::string text;
    bool wellFormed;
    std::string valid;  // as ValidUtf8 gives it
  } cases[] = {
      {"eth0", true, "eth0"},
      {"", true, ""},
      {"caf\xC3\xA9", true, "caf\xC3\xA9"},
      {"\xF0\x9F\x93\xA1 uplink", true, "\xF0\x9F\x93\xA1 uplink"},
      {"bad\xFF", false, "bad\xEF\xBF\xBD"},
      {"cut\xC3", false, "cut\xEF\xBF\xBD"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong '/'
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF4\x90\x80\x80", false,
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {std::string("a\0b", 3), false, std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.wellFormed, WellFormedText(c.text)) << c.text;
    EXPECT_EQ(c.valid, ValidUtf8(c.text)) << c.text;
  }
}

TEST(CsvField, QuotesWhatMustBeAndDisarmsFormulas) {
  const struct {
    const char* text;
    const char* field;
  } cases[] = {
      {"eth0", "eth0"},
      {"", ""},
      {"a,\"b\"", "\"a,\"\"b\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"=cmd()", "'=cmd()"},
      {"+1", "'+1"},
      {"-2", "'-2"},
      {"@sum", "'@sum"},
      {"=a,b", "\"'=a,b\""},
      {"x=1", "x=1"},
      {"bad\xFF", "bad\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.field, CsvField(c.text)) << c.text;
}

}  // namespace
}  // namespace quillan::text
