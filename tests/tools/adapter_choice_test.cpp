#include "adapter_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillan::tools {
namespace {

// A capture library's adapter list made by hand: name and description, where
// a null description is one that the library leaves absent.
class AdapterList {
 public:
  struct Adapter {
    const char* name;
    const char* description;
  };
  AdapterList(std::initializer_list<Adapter> adapters) : nodes_(adapters.size()) {
    std::size_t i = 0;
    for (const Adapter& a : adapters) {
      nodes_[i] = pcap_if_t{};
      nodes_[i].name = const_cast<char*>(a.name);
      nodes_[i].description = const_cast<char*>(a.description);
      nodes_[i].next = i + 1 < nodes_.size() ? &nodes_[i + 1] : nullptr;
      ++i;
    }
  }
  const pcap_if_t* Head() const { return nodes_.empty() ? nullptr : &nodes_[0]; }

 private:
  std::vector<pcap_if_t> nodes_;
};

const AdapterList kAdapters = {
    {"\\Device\\NPF_{B}", "qtl-b"},
    {"\\Device\\NPF_{A}", "qtl-a"},
    {"\\Device\\NPF_{LO}", "lo"},
    {"\\Device\\NPF_{BARE}", nullptr},
    {"\\Device\\NPF_{A2}", "qtl-a"},
};

TEST(AdapterShownText, DescriptionOrElseTheName) {
  const pcap_if_t* a = kAdapters.Head();
  EXPECT_STREQ("qtl-b", AdapterShownText(*a));
  EXPECT_STREQ("\\Device\\NPF_{BARE}", AdapterShownText(*a->next->next->next));
}

TEST(AdapterNameFor, TheChosenTextGivesTheMatchingName) {
  struct Case {
    const char* text;
    const char* name;
  };
  const Case cases[] = {
      {"qtl-b", "\\Device\\NPF_{B}"},
      {"lo", "\\Device\\NPF_{LO}"},
      // Two adapters share a description: the later in list order wins.
      {"qtl-a", "\\Device\\NPF_{A2}"},
      // Without a description the adapter is shown and matched by its name.
      {"\\Device\\NPF_{BARE}", "\\Device\\NPF_{BARE}"},
      // No adapter matches: the text itself is kept.
      {"gone", "gone"},
      {"QTL-B", "QTL-B"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.name, AdapterNameFor(kAdapters.Head(), c.text)) << c.text;
}

TEST(AdapterNameFor, AnEmptyListKeepsTheText) {
  EXPECT_EQ("qtl-a", AdapterNameFor(nullptr, "qtl-a"));
  EXPECT_EQ(nullptr, MatchingShownText(nullptr, "qtl-a"));
}

TEST(MatchingShownText, FindsTheEntryTextOrNothing) {
  EXPECT_STREQ("qtl-a", MatchingShownText(kAdapters.Head(), "qtl-a"));
  EXPECT_STREQ("\\Device\\NPF_{BARE}", MatchingShownText(kAdapters.Head(), "\\Device\\NPF_{BARE}"));
  EXPECT_EQ(nullptr, MatchingShownText(kAdapters.Head(), "qtl"));
}

TEST(TakeAdapterChoice, FirstUseNeverStopsLaterChangesDo) {
  struct Step {
    const char* chosen;
    bool stops;
  };
  // One run of the window: each step is one use of the adapter command.
  const Step steps[] = {
      {"\\Device\\NPF_{A}", false},  // first use: remembered only
      {"\\Device\\NPF_{A}", false},  // the same again
      {"\\Device\\NPF_{B}", true},   // another adapter
      {"", true},                    // left without OK
      {"", false},                   // left without OK again
      {"\\Device\\NPF_{B}", true},
  };
  int first = 1;
  std::string last;
  std::string slot0 = "scan's own";
  for (const Step& s : steps) {
    EXPECT_EQ(s.stops, TakeAdapterChoice(s.chosen, slot0, {first, last})) << s.chosen;
    EXPECT_EQ(s.chosen, slot0);
    EXPECT_EQ(s.chosen, last);
    EXPECT_EQ(0, first);
  }
}

TEST(TakeAdapterChoice, AFirstUseLeftWithoutOkStopsNothing) {
  int first = 1;
  std::string last = "left over";
  std::string slot0 = "\\Device\\NPF_{A}";
  EXPECT_FALSE(TakeAdapterChoice("", slot0, {first, last}));
  EXPECT_EQ("", slot0);
  EXPECT_EQ("", last);
}

}  // namespace
}  // namespace quillan::tools
