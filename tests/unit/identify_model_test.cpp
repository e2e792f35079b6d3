/*
 * Checks how a MAC address given as text is turned into a model name, and the rule table behind
 * that lookup. One parameterised test body runs over three lists that pair an address with its
 * expected name: range edges, plain prefixes, and text in some other form. Separate tests cover
 * the number read from the last two octets, the shape of each table row, and the absence of gaps
 * under the split octets.
 */
#include "identify_model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "model_rules.h"

namespace quillan {
namespace {

struct ModelCase {
  const char* mac;
  const char* model;
};

// Holds no state: it ties the parameter type to the test body, so several lists can be attached to
// the same check.
class IdentifyModelTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(IdentifyModelTest, NamesTheModel) {
  // Compares the text, not the pointers. The address joins the message because the generated test
  // names carry just an index.
  EXPECT_STREQ(GetParam().model, IdentifyModel(GetParam().mac)) << GetParam().mac;
}

// Boundaries of every split range, the prefixes of every rule, and the
// addresses that no rule names.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, IdentifyModelTest,
    ::testing::Values(
        ModelCase{"02:5C:B1:20:04:FF", "RG150"}, ModelCase{"02:5C:B1:20:05:00", "RG73"},
        ModelCase{"02:5C:B1:20:FF:FF", "RG73"}, ModelCase{"02:5C:B1:20:00:00", "RG150"},
        ModelCase{"02:5C:B1:04:00:7F", "VT300"}, ModelCase{"02:5C:B1:14:00:FF", "VT300"},
        ModelCase{"02:5C:B1:04:01:00", "VT300P"}, ModelCase{"02:5C:B1:14:FF:FF", "VT300P"},
        ModelCase{"02:5C:B1:05:09:FF", "VB300"}, ModelCase{"02:5C:B1:15:00:00", "VB300"},
        ModelCase{"02:5C:B1:05:0A:00", "VB300P"}, ModelCase{"02:5C:B1:15:FF:FF", "VB300P"},
        ModelCase{"02:5C:B1:44:01:FF", "VT85"}, ModelCase{"02:5C:B1:44:02:00", "VB85LT"},
        ModelCase{"02:5C:B1:45:14:FF", "VB85"}, ModelCase{"02:5C:B1:45:15:00", "VB85N"},
        ModelCase{"02:5C:B1:43:00:FF", "RG90-uc"}, ModelCase{"02:5C:B1:43:01:00", "RG90N-uc"},
        ModelCase{"02:5C:B1:01:24:FF", "RG170"}, ModelCase{"02:5C:B1:01:25:00", "RG170P"},
        ModelCase{"02:5C:B1:11:FF:FF", "RG170P"}, ModelCase{"02:5C:B1:11:00:00", "RG170"},
        ModelCase{"02:5C:B1:30:5F:FF", "RG9"}, ModelCase{"02:5C:B1:30:60:00", "UNKNOWN"},
        ModelCase{"02:5C:B1:60:0F:FF", "UNKNOWN"},
        ModelCase{"02:5C:B1:60:10:00", "JL3900|YF950"},
        ModelCase{"02:5C:B1:60:2F:FF", "JL3900|YF950"},
        ModelCase{"02:5C:B1:60:30:00", "UNKNOWN"},
        ModelCase{"02:5C:B1:3A:00:00", "VB18(K)"}, ModelCase{"02:5C:B1:3A:0F:FF", "VB18(K)"},
        ModelCase{"02:5C:B1:3A:10:00", "RG9P"}, ModelCase{"02:5C:B1:3A:FF:FF", "RG9P"},
        ModelCase{"02:5C:B1:0A:00:00", "VB300(K)"}, ModelCase{"02:5C:B1:1A:0F:FF", "VB300(K)"},
        ModelCase{"02:5C:B1:0A:10:00", "UNKNOWN"},
        ModelCase{"02:5C:B1:00:0F:00", "RG150"}, ModelCase{"02:5C:B1:00:F0:00", "RG150"},
        ModelCase{"02:5C:B1:10:FF:FF", "RG150"}, ModelCase{"02:5C:B1:00:10:00", "UNKNOWN"},
        ModelCase{"02:5C:B1:4A:05:00", "VB85(K)"}, ModelCase{"02:5C:B1:4A:50:00", "UNKNOWN"},
        ModelCase{"02:5C:B1:61:00:00", "RG150-HQ"}, ModelCase{"02:5C:B1:62:12:34", "RG150-HQ"},
        ModelCase{"02:5C:B1:63:12:34", "RG150-HQ"}, ModelCase{"02:5C:B1:64:FF:FF", "RG150-HQ"},
        ModelCase{"02:5C:B1:65:00:00", "VB700"}, ModelCase{"02:5C:B1:66:00:00", "UNKNOWN"},
        ModelCase{"02:5C:B1:02:00:00", "UNKNOWN"}));

// The suffix here is 0xABCD throughout, so a rule narrowed to end below that value would fail its
// case.
INSTANTIATE_TEST_SUITE_P(
    EveryPlainPrefix, IdentifyModelTest,
    ::testing::Values(
        ModelCase{"02:5C:B1:21:AB:CD", "DL6"}, ModelCase{"02:5C:B1:25:AB:CD", "VB6"},
        ModelCase{"02:5C:B1:26:AB:CD", "ZEPA2600"}, ModelCase{"02:5C:B1:29:AB:CD", "DL6N"},
        ModelCase{"02:5C:B1:2A:AB:CD", "DL6P"}, ModelCase{"02:5C:B1:2B:AB:CD", "DL6N-uc"},
        ModelCase{"02:5C:B1:2D:AB:CD", "VB30"}, ModelCase{"02:5C:B1:2E:AB:CD", "VB30P"},
        ModelCase{"02:5C:B1:35:AB:CD", "VB16"}, ModelCase{"02:5C:B1:34:AB:CD", "VT16"},
        ModelCase{"02:5C:B1:36:AB:CD", "ZEPA3900"}, ModelCase{"02:5C:B1:39:AB:CD", "RG9C"},
        ModelCase{"02:5C:B1:3B:AB:CD", "RG9C-uc"}, ModelCase{"02:5C:B1:3C:AB:CD", "RG9C-uc"},
        ModelCase{"02:5C:B1:3D:AB:CD", "VB70"}, ModelCase{"02:5C:B1:3E:AB:CD", "VB70P"},
        ModelCase{"02:5C:B1:51:AB:CD", "NAQ450y"}, ModelCase{"02:5C:B1:31:AB:CD", "RG9"},
        ModelCase{"02:5C:B1:32:AB:CD", "KRG9"}, ModelCase{"02:5C:B1:33:AB:CD", "RG9-uc"},
        ModelCase{"02:5C:B1:41:AB:CD", "RG90"}, ModelCase{"02:5C:B1:42:AB:CD", "RG90N"},
        ModelCase{"02:5C:B1:03:AB:CD", "RG170-uc"}, ModelCase{"02:5C:B1:13:AB:CD", "RG170-uc"}));

// Matching is by exact text: the first case differs from the DL6 address 02:5C:B1:21:AB:CD in
// letter case alone, the last in its separators.
INSTANTIATE_TEST_SUITE_P(
    NotTheMakersForm, IdentifyModelTest,
    ::testing::Values(
        ModelCase{"02:5c:b1:21:ab:cd", "UNKNOWN"},   // lower case
        ModelCase{"02:5C:B2:21:AB:CD", "UNKNOWN"},   // another OUI
        ModelCase{"", "UNKNOWN"},
        ModelCase{"02:5C:B1", "UNKNOWN"},
        ModelCase{"02:5C:B1:2", "UNKNOWN"},          // shorter than the prefix
        ModelCase{"02-5C-B1-21-AB-CD", "UNKNOWN"}));

// Each digit fills its own four bits, so an unreadable one leaves its neighbours in place: "Af:0z"
// reads as A, 0, 0, 0, giving 0xA000.
TEST(SuffixValue, ReadsFifthAndSixthOctetDigits) {
  EXPECT_EQ(0x0500u, SuffixValue("02:5C:B1:20:05:00"));
  EXPECT_EQ(0xFFFFu, SuffixValue("02:5C:B1:20:FF:FF"));
  // Lower-case and other characters count as 0.
  EXPECT_EQ(0xA000u, SuffixValue("02:5C:B1:20:Af:0z"));
  // Text that ends early gives the same 0 as a real 00:00 suffix, so the result alone cannot tell
  // them apart.
  EXPECT_EQ(0u, SuffixValue("02:5C:B1:20"));
}

TEST(ModelRules, TableHoldsFortyFiveWellFormedRules) {
  // Adding or removing a rule means changing this number too.
  ASSERT_EQ(45u, kModelRuleCount);
  for (std::size_t i = 0; i < kModelRuleCount; ++i) {
    const ModelRule& rule = kModelRules[i];
    SCOPED_TRACE("rule " + std::to_string(i + 1));
    // Without a first prefix the loop below would check nothing and the rule would pass unseen.
    // Later slots may be null.
    ASSERT_NE(nullptr, rule.prefixes[0]);
    EXPECT_LE(std::string(rule.model).size(), 12u);
    // Equal ends are allowed and cover a single suffix.
    EXPECT_LE(rule.suffixLow, rule.suffixHigh);
    for (const char* prefix : rule.prefixes) {
      if (prefix == nullptr) continue;
      // One length serves all prefixes of a rule, so they must be equally long: "02:5C:B1:21"
      // needs 11.
      EXPECT_EQ(rule.compareLength, std::string(prefix).size());
      // Searching back from position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(0u, std::string(prefix).rfind("02:5C:B1:", 0));
    }
  }
}

}  // namespace
}  // namespace quillan

namespace quillan {
namespace {

// Fourth octets whose rules split the suffix range between them cover every
// suffix value: no address under them is "UNKNOWN".
TEST(IdentifyModel, SplitOctetsNameEverySuffix) {
  for (const char* octet : {"20", "04", "14", "05", "15", "3A", "44", "45", "43", "01", "11"}) {
    // The counter must be wider than 16 bits, or it would wrap after 0xFFFF and never end the
    // loop.
    for (unsigned suffix = 0; suffix <= 0xFFFF; ++suffix) {
      // Seventeen characters and the terminator.
      char mac[18];
      // Upper-case hex is required, as lower-case digits count as 0. Suffix 0x0A10 becomes
      // "0A:10".
      std::snprintf(mac, sizeof mac, "02:5C:B1:%s:%02X:%02X", octet, suffix >> 8,
                    suffix & 0xFF);
      // Stops the whole test at the first gap, so one missing range does not print thousands of
      // failures.
      ASSERT_STRNE("UNKNOWN", IdentifyModel(mac)) << mac;
    }
  }
}

}  // namespace
}  // namespace quillan
