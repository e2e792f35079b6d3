// The adapter dialog under Wine over a list of adapters that the test hands
// in: the capture library's real list (see window_commands_tests) never has two
// adapters sharing a description or one without a description, and its
// release cannot be observed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "adapter_choice.h"
#include "dialog_driver.h"
#include "select_adapter_dlg.h"

namespace quillan {
namespace {

using namespace tools::adapter_ids;
using namespace test;

// WaitForWindow compares the whole window text, so this must equal the dialog's title to the
// letter.
constexpr char kCaption[] = "Please select a network adapter";
constexpr char kProgram[] = "tools_dialog_tests";

// The list handed out, and what became of it.
struct FakeLibrary {
  // The `next` links point into this vector, so it must not grow or be reassigned while a dialog
  // still holds the list.
  std::vector<pcap_if_t> nodes;
  bool fail = false;
  int finds = 0;
  // Raised on the dialog's thread and polled from the driver thread while the dialog is closing,
  // hence atomic.
  std::atomic<int> releases{0};
  // Turns false at the first release of a pointer other than the list's head and stays false until
  // the next MakeList.
  bool releasedOwnList = true;
};
// Global because FakeFind and FakeRelease get no argument through which a test could pass its own
// state.
FakeLibrary g_library;

// Builds the linked list in the order given and resets the counters and `fail`. Call it before the
// dialog runs. Only the pointers are stored, so the strings must outlive the dialog; the literals
// used here do.
void MakeList(std::initializer_list<std::pair<const char*, const char*>> adapters) {
  g_library.nodes.assign(adapters.size(), pcap_if_t{});
  g_library.fail = false;
  g_library.finds = 0;
  g_library.releases = 0;
  g_library.releasedOwnList = true;
  std::size_t i = 0;
  for (const auto& [name, description] : adapters) {
    g_library.nodes[i].name = const_cast<char*>(name);
    g_library.nodes[i].description = const_cast<char*>(description);
    g_library.nodes[i].next = i + 1 < adapters.size() ? &g_library.nodes[i + 1] : nullptr;
    ++i;
  }
}

// Keeps the convention of pcap_findalldevs: 0 with the list's head, or -1 with a message in
// `errbuf`. An empty list is a success that hands out null.
int FakeFind(pcap_if_t** devices, char* errbuf) {
  ++g_library.finds;
  if (g_library.fail) {
    std::strcpy(errbuf, "no adapters for you");
    *devices = nullptr;
    return -1;
  }
  *devices = g_library.nodes.empty() ? nullptr : &g_library.nodes[0];
  return 0;
}

// Frees nothing, as the vector keeps the nodes. It records the call and whether the pointer was
// the head that FakeFind gave out.
void FakeRelease(pcap_if_t* devices) {
  ++g_library.releases;
  g_library.releasedOwnList = g_library.releasedOwnList && devices == &g_library.nodes[0];
}

const AdapterListing kFakeListing = {&FakeFind, &FakeRelease};

// The list order differs from the sorted order, one description is null and "qtl-a" occurs twice,
// so sorting, the fallback to the name and the choice between equal entries all show in the
// results.
void UseFourAdapters() {
  MakeList({{"\\Device\\NPF_{B}", "qtl-b"},
            {"\\Device\\NPF_{A}", "qtl-a"},
            {"\\Device\\NPF_{BARE}", nullptr},
            {"\\Device\\NPF_{A2}", "qtl-a"}});
}

// Returns what DoModal returned; `drive` runs on the driver thread once the dialog is visible. A
// failing ASSERT leaves only the lambda, after which RunDriven cancels the dialog and DoModal
// still returns.
INT_PTR RunAdapter(std::string& result, const std::function<void(HWND)>& drive) {
  CSelectAdapterDlg dialog(nullptr, kFakeListing);
  dialog.m_result = &result;
  return RunDriven([&] { return dialog.DoModal(); },
                   [&](DWORD ui) {
                     HWND d = WaitForWindow(ui, kCaption);
                     ASSERT_NE(nullptr, d);
                     drive(d);
                   });
}

// CB_SETCURSEL sends the dialog no notification, so a test that needs one must send it itself.
void Select(HWND d, int index) { SendMessageA(GetDlgItem(d, kChoice), CB_SETCURSEL, index, 0); }

// The search begins behind `after` and wraps round at the end; -1 starts at the first entry. Gives
// CB_ERR when no entry matches.
int IndexOf(HWND d, const char* text, int after = -1) {
  return static_cast<int>(SendMessageA(GetDlgItem(d, kChoice), CB_FINDSTRINGEXACT, after,
                                       reinterpret_cast<LPARAM>(text)));
}

TEST(AdapterDialog, EntriesAreSortedAndNoneIsSelected) {
  UseFourAdapters();
  std::string result;
  RunAdapter(result, [](HWND d) {
    const std::vector<std::string> entries = ComboEntries(d, kChoice);
    // The adapter without a description stands there under its name; the
    // descriptions follow in alphabetical order, not in list order.
    std::vector<std::string> descriptions;
    // The bare name is taken out before comparing, so the test does not depend on where the sort
    // puts a backslash among letters.
    for (const std::string& e : entries)
      if (e != "\\Device\\NPF_{BARE}") descriptions.push_back(e);
    EXPECT_EQ(4u, entries.size());
    EXPECT_EQ((std::vector<std::string>{"qtl-a", "qtl-a", "qtl-b"}), descriptions);
    EXPECT_EQ(CB_ERR, SendMessageA(GetDlgItem(d, kChoice), CB_GETCURSEL, 0, 0));
    // The template's hidden controls stay hidden.
    for (int id : {kHiddenEdit, kCheck, kHiddenCombo})
      EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, id))) << id;
    Click(d, kOk);
    EXPECT_TRUE(IsWindowVisible(d));
    PressKey(d, VK_ESCAPE);
  });
}

TEST(AdapterDialog, TheChosenEntryGivesTheMatchingName) {
  struct Case {
    const char* entry;
    int occurrence;  // which of equal entries is picked
    const char* name;
  };
  const Case cases[] = {
      {"qtl-b", 0, "\\Device\\NPF_{B}"},
      // Two adapters share a description: the later in list order, whichever is picked.
      {"qtl-a", 0, "\\Device\\NPF_{A2}"},
      {"qtl-a", 1, "\\Device\\NPF_{A2}"},
      {"\\Device\\NPF_{BARE}", 0, "\\Device\\NPF_{BARE}"},
  };
  for (const Case& c : cases) {
    UseFourAdapters();
    std::string result;
    const INT_PTR ended = RunAdapter(result, [&](HWND d) {
      int index = IndexOf(d, c.entry);
      // Searching on from the first hit finds the second "qtl-a". With the sorted entries these
      // are neighbours, so the index moves up by one.
      if (c.occurrence == 1) index = IndexOf(d, c.entry, index);
      ASSERT_NE(CB_ERR, index);
      Select(d, index);
      Click(d, kOk);
      EXPECT_TRUE(WaitGone(d));
    });
    EXPECT_EQ(IDOK, ended);
    EXPECT_EQ(c.name, result) << c.entry;
    // Read after RunAdapter has destroyed the dialog object, so a second release from its
    // destructor would count as 2.
    EXPECT_EQ(1, g_library.releases) << c.entry;
    EXPECT_TRUE(g_library.releasedOwnList);
  }
}

TEST(AdapterDialog, OkWithoutASelectionKeepsTheDialogOpen) {
  UseFourAdapters();
  std::string result;
  RunAdapter(result, [](HWND d) {
    Click(d, kOk);
    Click(d, kOk);
    EXPECT_TRUE(IsWindowVisible(d));
    // The list has to stay alive while the dialog is open, since a later OK still needs it to find
    // the name.
    EXPECT_EQ(0, g_library.releases);
    // Still usable afterwards.
    Select(d, IndexOf(d, "qtl-b"));
    Click(d, kOk);
    EXPECT_TRUE(WaitGone(d));
  });
  EXPECT_EQ("\\Device\\NPF_{B}", result);
  EXPECT_EQ(1, g_library.releases);
}

TEST(AdapterDialog, EveryOtherWayOutReleasesTheListAndLeavesTheResult) {
  enum Way { kEscape, kCloseBox, kEnter };
  struct Case {
    Way way;
    INT_PTR ended;
  };
  // Enter ends with IDOK like a real choice but writes no name, so IDOK alone does not tell a
  // caller that the result was set.
  for (const Case c : {Case{kEscape, IDCANCEL}, Case{kCloseBox, IDCANCEL}, Case{kEnter, IDOK}}) {
    UseFourAdapters();
    std::string result = "left as it was";
    const INT_PTR ended = RunAdapter(result, [&](HWND d) {
      // An entry is selected first, so an unchanged result cannot be put down to there being
      // nothing to take over.
      Select(d, IndexOf(d, "qtl-b"));
      if (c.way == kCloseBox)
        CloseBox(d);
      else
        PressKey(d, c.way == kEscape ? VK_ESCAPE : VK_RETURN);
      EXPECT_TRUE(WaitGone(d));
      // Released as the window ends, not only when the object goes.
      EXPECT_TRUE(WaitUntil([] { return g_library.releases == 1; })) << c.way;
    });
    EXPECT_EQ(c.ended, ended) << c.way;
    EXPECT_EQ("left as it was", result) << c.way;
    EXPECT_EQ(1, g_library.releases) << c.way;
  }
}

TEST(AdapterDialog, AFailedListingShowsItsBoxAndAnEmptyChoice) {
  MakeList({});
  // Must follow MakeList, which sets `fail` back to false.
  g_library.fail = true;
  std::string again;
  // RunAdapter does not fit here: it waits for the dialog's caption first, while this run has to
  // answer the message box before the dialog appears.
  CSelectAdapterDlg dialog(nullptr, kFakeListing);
  dialog.m_result = &again;
  RunDriven([&] { return dialog.DoModal(); },
            [&](DWORD ui) {
              HWND box = WaitForWindow(ui, kProgram);
              ASSERT_NE(nullptr, box);
              EXPECT_EQ("Could not get a list of network adapters", BoxText(box));
              Click(box, IDOK);
              HWND d = WaitForWindow(ui, kCaption);
              ASSERT_NE(nullptr, d);
              EXPECT_TRUE(ComboEntries(d, kChoice).empty());
              Click(d, kOk);
              EXPECT_TRUE(IsWindowVisible(d));
              PressKey(d, VK_ESCAPE);
              EXPECT_TRUE(WaitGone(d));
            });
  EXPECT_EQ("", again);
  // The failed listing handed out null, so there is nothing to give back.
  EXPECT_EQ(0, g_library.releases);
}

TEST(AdapterDialog, SelectionCancelPutsTheEntryIntoTheHiddenEdit) {
  UseFourAdapters();
  std::string result;
  RunAdapter(result, [](HWND d) {
    HWND combo = GetDlgItem(d, kChoice);
    Select(d, IndexOf(d, "\\Device\\NPF_{BARE}"));
    // The notification is made by hand: control id in the low word, code in the high word, and the
    // combo box's handle as lParam.
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(kChoice, CBN_SELENDCANCEL),
                 reinterpret_cast<LPARAM>(combo));
    EXPECT_EQ("\\Device\\NPF_{BARE}", Text(d, kHiddenEdit));
    // A second round shows that the edit's text is replaced rather than added to.
    Select(d, IndexOf(d, "qtl-a"));
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(kChoice, CBN_SELENDCANCEL),
                 reinterpret_cast<LPARAM>(combo));
    EXPECT_EQ("qtl-a", Text(d, kHiddenEdit));
    PressKey(d, VK_ESCAPE);
  });
  EXPECT_EQ("", result);
}

}  // namespace
}  // namespace quillan
