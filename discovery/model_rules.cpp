/*
 * Maps a device's MAC text to its model name through an ordered table that IdentifyModel scans
 * from the top, taking the first match. A row matches when the text starts with one of its
 * prefixes, compared over the given length, and the value of the last two octets lies within the
 * inclusive range. So 02:5C:B1:3A:05:10 fits both 3A rows and gives VB18(K) because the longer
 * prefix comes first, while 02:5C:B1:30:60:00 lies above 0x5FFF and ends as "UNKNOWN".
 */
#include "model_rules.h"

namespace quillan {
namespace {
// The largest value four hex digits can give, so as an upper bound it rejects nothing: 0x0500 to
// kAny means 05:00 and up.
constexpr std::uint16_t kAny = 0xFFFF;
}  // namespace

// Rules sharing a fourth octet split the suffix range between them; the order
// matters only among those.
const ModelRule kModelRules[] = {
    {{"02:5C:B1:20"}, 11, 0x0500, kAny, "RG73"},
    {{"02:5C:B1:20"}, 11, 0x0000, 0x04FF, "RG150"},
    {{"02:5C:B1:04:00", "02:5C:B1:14:00"}, 14, 0, kAny, "VT300"},
    {{"02:5C:B1:05", "02:5C:B1:15"}, 11, 0x0000, 0x09FF, "VB300"},
    {{"02:5C:B1:0A:0", "02:5C:B1:1A:0"}, 13, 0, kAny, "VB300(K)"},
    {{"02:5C:B1:21"}, 11, 0, kAny, "DL6"},
    {{"02:5C:B1:25"}, 11, 0, kAny, "VB6"},
    {{"02:5C:B1:26"}, 11, 0, kAny, "ZEPA2600"},
    {{"02:5C:B1:29"}, 11, 0, kAny, "DL6N"},
    {{"02:5C:B1:2A"}, 11, 0, kAny, "DL6P"},
    {{"02:5C:B1:2B"}, 11, 0, kAny, "DL6N-uc"},
    {{"02:5C:B1:2D"}, 11, 0, kAny, "VB30"},
    {{"02:5C:B1:2E"}, 11, 0, kAny, "VB30P"},
    {{"02:5C:B1:35"}, 11, 0, kAny, "VB16"},
    {{"02:5C:B1:34"}, 11, 0, kAny, "VT16"},
    {{"02:5C:B1:36"}, 11, 0, kAny, "ZEPA3900"},
    {{"02:5C:B1:39"}, 11, 0, kAny, "RG9C"},
    {{"02:5C:B1:3A:0"}, 13, 0, kAny, "VB18(K)"},
    {{"02:5C:B1:3A"}, 11, 0, kAny, "RG9P"},
    {{"02:5C:B1:3B", "02:5C:B1:3C"}, 11, 0, kAny, "RG9C-uc"},
    {{"02:5C:B1:3D"}, 11, 0, kAny, "VB70"},
    {{"02:5C:B1:3E"}, 11, 0, kAny, "VB70P"},
    {{"02:5C:B1:44"}, 11, 0x0000, 0x01FF, "VT85"},
    {{"02:5C:B1:45"}, 11, 0x0000, 0x14FF, "VB85"},
    {{"02:5C:B1:44"}, 11, 0x0200, kAny, "VB85LT"},
    {{"02:5C:B1:45"}, 11, 0x1500, kAny, "VB85N"},
    {{"02:5C:B1:4A:0"}, 13, 0, kAny, "VB85(K)"},
    {{"02:5C:B1:51"}, 11, 0, kAny, "NAQ450y"},
    {{"02:5C:B1:65"}, 11, 0, kAny, "VB700"},
    {{"02:5C:B1:00:0", "02:5C:B1:10:0", "02:5C:B1:00:F", "02:5C:B1:10:F"}, 13, 0, kAny, "RG150"},
    {{"02:5C:B1:31"}, 11, 0, kAny, "RG9"},
    {{"02:5C:B1:30"}, 11, 0x0000, 0x5FFF, "RG9"},
    {{"02:5C:B1:32"}, 11, 0, kAny, "KRG9"},
    {{"02:5C:B1:33"}, 11, 0, kAny, "RG9-uc"},
    {{"02:5C:B1:41"}, 11, 0, kAny, "RG90"},
    {{"02:5C:B1:42"}, 11, 0, kAny, "RG90N"},
    {{"02:5C:B1:43:00"}, 14, 0, kAny, "RG90-uc"},
    {{"02:5C:B1:43"}, 11, 0x0100, kAny, "RG90N-uc"},
    {{"02:5C:B1:01", "02:5C:B1:11"}, 11, 0x0000, 0x24FF, "RG170"},
    {{"02:5C:B1:01", "02:5C:B1:11"}, 11, 0x2500, kAny, "RG170P"},
    {{"02:5C:B1:03", "02:5C:B1:13"}, 11, 0, kAny, "RG170-uc"},
    {{"02:5C:B1:04", "02:5C:B1:14"}, 11, 0x0100, kAny, "VT300P"},
    {{"02:5C:B1:05", "02:5C:B1:15"}, 11, 0x0A00, kAny, "VB300P"},
    {{"02:5C:B1:60"}, 11, 0x1000, 0x2FFF, "JL3900|YF950"},
    {{"02:5C:B1:61", "02:5C:B1:62", "02:5C:B1:63", "02:5C:B1:64"}, 11, 0, kAny, "RG150-HQ"},
};

// Bounds IdentifyModel's scan; the table has no end marker.
const std::size_t kModelRuleCount = sizeof kModelRules / sizeof kModelRules[0];
// Adding or dropping a row stops the build until this number is changed too; order and ranges are
// not checked.
static_assert(sizeof kModelRules / sizeof kModelRules[0] == 45);

}  // namespace quillan
