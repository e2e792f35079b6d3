// wpcap.dll of the tests: a capture library with the interface the program
// binds, serving frames from capture files instead of a network. It lets the
// shipped 32-bit program capture under Wine, whose own 32-bit library hands
// back corrupted capture headers, and tells the tests where it was loaded
// from (load_record.h).
//
// It lists two adapters. The first plays capture files: its n-th opening in
// the process plays the n-th file of QUILLAN_TEST_FRAMES (Windows paths
// separated by ';'), one frame per read, and reads nothing once they are
// played; openings beyond the list play nothing. The second never has a frame.
// Reads wait for the read time-out unless the handle is non-blocking.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture_file_reader.h"
#include "load_record.h"
#include "pcap_api.h"

extern "C" int quillan_test_packet_revision();

struct pcap {
  quillan::test::StoredCapture capture;
  std::size_t next = 0;
  bool offline = false;
  bool nonblocking = false;
  int timeoutMs = 0;
  unsigned delivered = 0;
  HANDLE event = nullptr;  // set while frames are left
};

namespace {

struct TestAdapter {
  const char* name;
  const char* description;
  bool playsFiles;
};

constexpr TestAdapter kAdapters[] = {
    {"\\Device\\NPF_{0C5A11A0-7E57-4A11-9000-000000000001}", "Quillan test adapter (capture files)",
     true},
    {"\\Device\\NPF_{0C5A11A0-7E57-4A11-9000-000000000002}", "Quillan test adapter (quiet)", false},
};

std::atomic<int> g_fileOpenings{0};

void SetError(char* errbuf, const std::string& text) {
  if (errbuf != nullptr) lstrcpynA(errbuf, text.c_str(), PCAP_ERRBUF_SIZE);
}

std::wstring Environment(const wchar_t* name) {
  std::wstring value(32768, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  value.resize(length < value.size() ? length : 0);
  return value;
}

// The capture file of the n-th opening, or empty when there is none.
std::wstring FramesFile(int opening) {
  const std::wstring list = Environment(L"QUILLAN_TEST_FRAMES");
  std::size_t start = 0;
  for (int i = 0; start <= list.size(); ++i) {
    std::size_t end = list.find(L';', start);
    if (end == std::wstring::npos) end = list.size();
    if (i == opening) return list.substr(start, end - start);
    start = end + 1;
  }
  return {};
}

void UpdateEvent(pcap* handle) {
  if (handle->next < handle->capture.frames.size())
    SetEvent(handle->event);
  else
    ResetEvent(handle->event);
}

pcap* NewHandle(quillan::test::StoredCapture capture, bool offline, int timeoutMs) {
  auto* handle = new pcap;
  handle->capture = std::move(capture);
  handle->offline = offline;
  handle->timeoutMs = timeoutMs;
  handle->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  UpdateEvent(handle);
  return handle;
}

char* Copy(const char* text) {
  char* copy = static_cast<char*>(std::malloc(std::strlen(text) + 1));
  std::strcpy(copy, text);
  return copy;
}

}  // namespace

extern "C" {

int pcap_findalldevs(pcap_if_t** devices, char*) {
  pcap_if_t* first = nullptr;
  pcap_if_t** tail = &first;
  for (const TestAdapter& adapter : kAdapters) {
    auto* device = static_cast<pcap_if_t*>(std::calloc(1, sizeof(pcap_if_t)));
    device->name = Copy(adapter.name);
    device->description = Copy(adapter.description);
    *tail = device;
    tail = &device->next;
  }
  *devices = first;
  return 0;
}

void pcap_freealldevs(pcap_if_t* devices) {
  while (devices != nullptr) {
    pcap_if_t* next = devices->next;
    std::free(devices->name);
    std::free(devices->description);
    std::free(devices);
    devices = next;
  }
}

pcap_t* pcap_open_live(const char* device, int, int, int timeoutMs, char* errbuf) {
  for (const TestAdapter& adapter : kAdapters) {
    if (device == nullptr || std::strcmp(device, adapter.name) != 0) continue;
    quillan::test::StoredCapture capture;
    if (adapter.playsFiles) {
      const std::wstring file = FramesFile(g_fileOpenings++);
      std::string error;
      if (!file.empty() && !quillan::test::ReadCaptureFile(file, capture, error)) {
        SetError(errbuf, error);
        return nullptr;
      }
    }
    return NewHandle(std::move(capture), false, timeoutMs);
  }
  SetError(errbuf, "no such test adapter");
  return nullptr;
}

pcap_t* pcap_open_offline(const char* path, char* errbuf) {
  quillan::test::StoredCapture capture;
  std::string error;
  wchar_t wide[MAX_PATH * 4] = L"";
  MultiByteToWideChar(CP_ACP, 0, path, -1, wide, sizeof wide / sizeof wide[0]);
  if (!quillan::test::ReadCaptureFile(wide, capture, error)) {
    SetError(errbuf, error);
    return nullptr;
  }
  return NewHandle(std::move(capture), true, 0);
}

int pcap_next_ex(pcap_t* handle, pcap_pkthdr** header, const u_char** data) {
  if (handle->next < handle->capture.frames.size()) {
    const quillan::test::StoredFrame& frame = handle->capture.frames[handle->next++];
    *header = const_cast<pcap_pkthdr*>(&frame.header);
    *data = frame.bytes.data();
    ++handle->delivered;
    UpdateEvent(handle);
    return 1;
  }
  if (handle->offline) return -2;
  if (!handle->nonblocking) Sleep(static_cast<DWORD>(handle->timeoutMs));
  return 0;
}

int pcap_setnonblock(pcap_t* handle, int nonblock, char*) {
  handle->nonblocking = nonblock != 0;
  return 0;
}

int pcap_stats(pcap_t* handle, pcap_stat* stats) {
  if (handle->offline) return -1;
  stats->ps_recv = handle->delivered;
  stats->ps_drop = 0;
  stats->ps_ifdrop = 0;
  return 0;
}

int pcap_datalink(pcap_t* handle) { return handle->capture.linkType; }

HANDLE pcap_getevent(pcap_t* handle) { return handle->event; }

void pcap_close(pcap_t* handle) {
  CloseHandle(handle->event);
  delete handle;
}

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  quillan::test::RecordLoad(self);
  // The import that makes Packet.dll a dependency resolved at load time.
  return quillan_test_packet_revision() == 1;
}
