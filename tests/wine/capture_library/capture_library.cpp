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
//
// Adapters open in one call (pcap_open_live) or in steps (pcap_create, the
// setters, pcap_activate); each opening is recorded with its way and buffer
// size (load_record.h), and so is the read that hands out a capture's last
// frame. The same library is also built without the steps and
// pcap_dispatch (capture_library_open_live.def), as an older driver's.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "capture_file_reader.h"
#include "load_record.h"
#include "pcap_api.h"

extern "C" int quillan_test_packet_revision();

struct pcap {
  int adapter = -1;        // index in kAdapters; -1 for a capture file
  bool activated = true;   // false from pcap_create to pcap_activate
  int bufferBytes = 0;     // as set before activation; 0: the default
  std::string error;       // for pcap_geterr
  quillan::test::StoredCapture capture;
  std::size_t next = 0;
  bool offline = false;
  bool nonblocking = false;
  int timeoutMs = 0;
  unsigned delivered = 0;
  HANDLE event = nullptr;  // set while frames are left
  bool eventSet = false;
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

// Set and reset only when that changes: each call is a round trip to the
// Wine server, which would cost more than the program's work on the frame.
void UpdateEvent(pcap* handle) {
  const bool framesLeft = handle->next < handle->capture.frames.size();
  if (framesLeft == handle->eventSet) return;
  handle->eventSet = framesLeft;
  if (framesLeft)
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

int AdapterIndex(const char* device) {
  for (int i = 0; i < static_cast<int>(std::size(kAdapters)); ++i)
    if (device != nullptr && std::strcmp(device, kAdapters[i].name) == 0) return i;
  return -1;
}

// The frames of an opening of adapter `index`: its capture file, if it plays
// one. False with the reason when the file cannot be read.
bool LoadFrames(int index, quillan::test::StoredCapture& capture, std::string& error) {
  if (!kAdapters[index].playsFiles) return true;
  const std::wstring file = FramesFile(g_fileOpenings++);
  return file.empty() || quillan::test::ReadCaptureFile(file, capture, error);
}

void RecordOpening(const pcap* handle, const char* way) {
  quillan::test::RecordLine("opened adapter " + std::to_string(handle->adapter + 1) + " " + way +
                            ", buffer " + std::to_string(handle->bufferBytes));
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
  const int index = AdapterIndex(device);
  if (index < 0) {
    SetError(errbuf, "no such test adapter");
    return nullptr;
  }
  quillan::test::StoredCapture capture;
  std::string error;
  if (!LoadFrames(index, capture, error)) {
    SetError(errbuf, error);
    return nullptr;
  }
  pcap* handle = NewHandle(std::move(capture), false, timeoutMs);
  handle->adapter = index;
  RecordOpening(handle, "by pcap_open_live");
  return handle;
}

pcap_t* pcap_create(const char* device, char* errbuf) {
  const int index = AdapterIndex(device);
  if (index < 0) {
    SetError(errbuf, "no such test adapter");
    return nullptr;
  }
  pcap* handle = NewHandle({}, false, 0);
  handle->adapter = index;
  handle->activated = false;
  return handle;
}

// The setters take effect at activation, as the real library's do.
int pcap_set_snaplen(pcap_t* handle, int) { return handle->activated ? -4 : 0; }
int pcap_set_promisc(pcap_t* handle, int) { return handle->activated ? -4 : 0; }

int pcap_set_timeout(pcap_t* handle, int timeoutMs) {
  if (handle->activated) return -4;  // PCAP_ERROR_ACTIVATED
  handle->timeoutMs = timeoutMs;
  return 0;
}

int pcap_set_buffer_size(pcap_t* handle, int bytes) {
  if (handle->activated) return -4;
  handle->bufferBytes = bytes;
  return 0;
}

int pcap_activate(pcap_t* handle) {
  if (handle->activated) return -4;
  if (!LoadFrames(handle->adapter, handle->capture, handle->error)) return -1;
  handle->activated = true;
  UpdateEvent(handle);
  RecordOpening(handle, "in steps");
  return 0;
}

char* pcap_geterr(pcap_t* handle) { return handle->error.data(); }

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
    // For the benchmark: when the program has had the whole capture.
    if (handle->next == handle->capture.frames.size() && !handle->offline)
      quillan::test::RecordLine("served all " + std::to_string(handle->delivered) + " frames");
    return 1;
  }
  if (handle->offline) return -2;
  if (!handle->nonblocking) Sleep(static_cast<DWORD>(handle->timeoutMs));
  return 0;
}

int pcap_dispatch(pcap_t* handle, int count, pcap_handler callback, u_char* user) {
  int taken = 0;
  while (count <= 0 || taken < count) {
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    const int result = pcap_next_ex(handle, &header, &data);
    if (result != 1) return taken > 0 ? taken : (result == -2 ? 0 : result);
    callback(user, header, data);
    ++taken;
  }
  return taken;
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
