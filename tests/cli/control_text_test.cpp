// Stored values on a line of text: escaped so that they add no line or
// column and send nothing to a terminal; sensor names that need no escape.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "control_text.h"

namespace quillan::cli {
namespace {

std::string Escaped(const std::string& text) {
  const int fd = memfd_create("escaped", 0);
  {
    OutputBuffer out(fd);
    AppendEscaped(out, text.c_str());
  }
  std::string written(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
  pread(fd, written.data(), written.size(), 0);
  close(fd);
  return written;
}

TEST(ControlText, ControlCharactersAndStrayBytesAreEscaped) {
  struct Case {
    std::string text;
    std::string escaped;
    bool plain;
  };
  const Case cases[] = {
      {"north-2", "north-2", true},
      {"Büro Süd ☃", "Büro Süd ☃", true},
      {"x\ny", "x\\ny", false},
      {"a\tb\rc", "a\\tb\\rc", false},
      {"\x1b[31mred", "\\x1b[31mred", false},
      {"del\x7f", "del\\x7f", false},
      {"bell\x07", "bell\\x07", false},
      {"csi\xc2\x9b" "2J", "csi\\xc2\\x9b2J", false},  // C1 in UTF-8
      {"latin1 \xe9t\xe9", "latin1 \\xe9t\\xe9", false},
      {"cut \xe2\x98", "cut \\xe2\\x98", false},
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf", false},
      {"back\\slash", "back\\\\slash", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(c.escaped, Escaped(c.text));
    EXPECT_EQ(c.plain, IsPlainText(c.text));
  }
  EXPECT_FALSE(IsPlainText(std::string("nul\0inside", 10)));
}

}  // namespace
}  // namespace quillan::cli
