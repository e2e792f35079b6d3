// A start asked for from inside another start's wait, as the window's thread
// is asked while it answers the worker's messages there: refused as busy,
// and the start under way goes on untouched. Only Windows answers messages
// inside the session's waits, so only its build has this test.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "recording_sink.h"
#include "scan_session.h"

namespace quillan {
namespace {

constexpr UINT kStartAgain = WM_APP + 1;

struct Owner {
  ScanSession* session;
  bool asked = false;
  ScanSession::StartResult inner = ScanSession::StartResult::kCapturing;
};

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kStartAgain) return DefWindowProcA(window, message, wParam, lParam);
  auto& owner = *reinterpret_cast<Owner*>(lParam);
  owner.asked = true;
  owner.inner = owner.session->Start(ScanStart{});
  return 0;
}

TEST(ScanSessionReentry, AStartFromInsideTheStartsWaitIsBusy) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = &OwnerProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "QuillanSessionOwner";
  RegisterClassA(&windowClass);
  // A message-only window of the test's thread, which owns the session.
  HWND window = CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                nullptr, windowClass.hInstance, nullptr);
  ASSERT_NE(nullptr, window);

  test::RecordingSink sink;
  ScanSession session(sink);
  Owner owner{&session};
  ScanStart start;
  start.adapters = std::vector<std::string>{"qtl-outer"};
  // On the worker's thread, while the test's thread waits for the handshake.
  start.open = [&](const std::string&, char* errbuf) -> pcap_t* {
    SendMessageA(window, kStartAgain, 0, reinterpret_cast<LPARAM>(&owner));
    std::strcpy(errbuf, "left closed by the test");
    return nullptr;
  };
  EXPECT_EQ(ScanSession::StartResult::kGaveUp, session.Start(std::move(start)));
  EXPECT_TRUE(owner.asked);
  EXPECT_EQ(ScanSession::StartResult::kBusy, owner.inner);
  session.WaitEnded();
  const std::vector<ScanError> errors = sink.Errors();
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ("qtl-outer", errors[0].adapter);
  EXPECT_EQ("left closed by the test", errors[0].detail);
  DestroyWindow(window);
}

}  // namespace
}  // namespace quillan
