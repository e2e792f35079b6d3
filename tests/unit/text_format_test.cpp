// The record's number and address texts at their boundaries: digit counts,
// the nine-digit limit, and octets of one, two and three digits.
#include <gtest/gtest.h>

#include <cstring>

#include "text_format.h"

namespace quillan::text {
namespace {

// The values sit on both sides of steps in the digit count. Larger numbers are capped, not cut:
// 1000000000 has ten digits and comes out as 999999999.
TEST(WriteDecimalTest, EveryDigitCountAndTheLimit) {
  const struct {
    std::uint32_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {9, "9"},
      {10, "10"},
      {99, "99"},
      {100, "100"},
      {1'000, "1000"},
      {9'999, "9999"},
      {10'000, "10000"},
      {65'535, "65535"},
      {100'000, "100000"},
      {999'999, "999999"},
      {1'000'000, "1000000"},
      {10'000'000, "10000000"},
      {99'999'999, "99999999"},
      {100'000'000, "100000000"},
      {123'456'789, "123456789"},
      {999'999'999, "999999999"},
      {1'000'000'000, "999999999"},
      {4'294'967'295u, "999999999"},
  };
  for (const auto& c : cases) {
    // Nine digits and the terminator fill the field exactly.
    char field[10];
    // With the field full of 'x', a missing terminator shows: 0 would read as "0xxx" and not as
    // "0".
    std::memset(field, 'x', sizeof field);
    WriteDecimal(field, c.value);
    EXPECT_STREQ(c.text, field) << c.value;
  }
}

TEST(WriteIpv4Test, OctetsOfEveryLength) {
  const struct {
    std::uint8_t bytes[4];
    const char* text;
  } cases[] = {
      {{0, 0, 0, 0}, "0.0.0.0"},
      {{255, 255, 255, 255}, "255.255.255.255"},
      {{1, 22, 133, 4}, "1.22.133.4"},
      {{192, 168, 1, 57}, "192.168.1.57"},
      {{10, 0, 100, 99}, "10.0.100.99"},
  };
  for (const auto& c : cases) {
    char field[16];
    std::memset(field, 'x', sizeof field);
    WriteIpv4(field, c.bytes);
    EXPECT_STREQ(c.text, field);
  }
}

TEST(WriteMacTest, UpperCaseHexWithColons) {
  // 0x02 and 0x00 show that leading zeros are kept, 0xAF and 0xFF that letters are upper case.
  const std::uint8_t bytes[6] = {0x02, 0x5C, 0xB1, 0x00, 0xAF, 0xFF};
  char field[19];
  std::memset(field, 'x', sizeof field);
  WriteMac(field, bytes);
  EXPECT_STREQ("02:5C:B1:00:AF:FF", field);
}

}  // namespace
}  // namespace quillan::text
