#include <windows.h>

#include <string>

#include "wpcap_library.h"

#include "system_directory.h"

namespace {

// Loads the library at `path`, its own dependencies taken from its directory
// and the system directory only. Windows without the update that brought
// these flags refuses them; the older flag puts the library's directory in
// the place of the program's for its dependencies.
HMODULE LoadFromDirectoryOf(const std::wstring& path) {
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
    module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  return module;
}

// The capture library only from where the driver installs it, never by bare
// name: Npcap's own directory first, then the system directory (WinPcap, or
// Npcap in its compatible mode). Null when neither loads.
HMODULE LoadCaptureLibrary() {
  const std::wstring system = quillan::SystemDirectoryW();
  if (system.empty()) return nullptr;
  for (const wchar_t* place : {L"\\Npcap\\wpcap.dll", L"\\wpcap.dll"}) {
    if (HMODULE module = LoadFromDirectoryOf(system + place)) return module;
  }
  return nullptr;
}

// Binds one export of wpcap.dll on first use.
class WpcapLibrary {
 public:
  static WpcapLibrary& Instance() {
    static WpcapLibrary library;
    return library;
  }
  template <typename Fn>
  Fn Get(const char* name) const {
    if (module_ == nullptr) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }

 private:
  WpcapLibrary() : module_(LoadCaptureLibrary()) {}
  HMODULE module_;
};

template <typename Fn>
Fn Bind(const char* name) {
  return WpcapLibrary::Instance().Get<Fn>(name);
}

void SetError(char* errbuf, const char* text) {
  if (errbuf != nullptr) lstrcpynA(errbuf, text, PCAP_ERRBUF_SIZE);
}

// The setters and pcap_activate, called a few times per opening: bound at
// each call, -1 (PCAP_ERROR) where the library lacks them.
template <typename... Args>
int CallOrFail(const char* name, pcap_t* handle, Args... args) {
  const auto fn = Bind<int (*)(pcap_t*, Args...)>(name);
  return fn != nullptr ? fn(handle, args...) : -1;
}

constexpr char kNoLibrary[] = "the capture driver (wpcap.dll) is not installed";

// pcap_open_offline and pcap_create, which take a name and the error buffer;
// bound at each call, as they are called once per opening.
pcap_t* OpenNamed(const char* function, const char* name, char* errbuf) {
  const auto fn = Bind<pcap_t* (*)(const char*, char*)>(function);
  if (fn == nullptr) {
    SetError(errbuf, kNoLibrary);
    return nullptr;
  }
  return fn(name, errbuf);
}

}  // namespace

extern "C" {

int pcap_findalldevs(pcap_if_t** devices, char* errbuf) {
  static const auto fn = Bind<int (*)(pcap_if_t**, char*)>("pcap_findalldevs");
  if (fn == nullptr) {
    *devices = nullptr;
    SetError(errbuf, kNoLibrary);
    return -1;
  }
  return fn(devices, errbuf);
}

void pcap_freealldevs(pcap_if_t* devices) {
  static const auto fn = Bind<void (*)(pcap_if_t*)>("pcap_freealldevs");
  if (fn != nullptr && devices != nullptr) fn(devices);
}

pcap_t* pcap_open_live(const char* device, int snaplen, int promisc, int timeoutMs,
                       char* errbuf) {
  static const auto fn =
      Bind<pcap_t* (*)(const char*, int, int, int, char*)>("pcap_open_live");
  if (fn == nullptr) {
    SetError(errbuf, kNoLibrary);
    return nullptr;
  }
  return fn(device, snaplen, promisc, timeoutMs, errbuf);
}

pcap_t* pcap_open_offline(const char* path, char* errbuf) {
  return OpenNamed("pcap_open_offline", path, errbuf);
}

pcap_t* pcap_create(const char* device, char* errbuf) {
  return OpenNamed("pcap_create", device, errbuf);
}

int pcap_set_snaplen(pcap_t* handle, int snaplen) {
  return CallOrFail<int>("pcap_set_snaplen", handle, snaplen);
}

int pcap_set_promisc(pcap_t* handle, int promisc) {
  return CallOrFail<int>("pcap_set_promisc", handle, promisc);
}

int pcap_set_timeout(pcap_t* handle, int timeoutMs) {
  return CallOrFail<int>("pcap_set_timeout", handle, timeoutMs);
}

int pcap_set_buffer_size(pcap_t* handle, int bytes) {
  return CallOrFail<int>("pcap_set_buffer_size", handle, bytes);
}

int pcap_activate(pcap_t* handle) { return CallOrFail<>("pcap_activate", handle); }

char* pcap_geterr(pcap_t* handle) {
  static char none[] = "";
  static const auto fn = Bind<char* (*)(pcap_t*)>("pcap_geterr");
  return fn != nullptr ? fn(handle) : none;
}

int pcap_dispatch(pcap_t* handle, int count, pcap_handler callback, u_char* user) {
  static const auto fn = Bind<int (*)(pcap_t*, int, pcap_handler, u_char*)>("pcap_dispatch");
  return fn != nullptr ? fn(handle, count, callback, user) : -1;
}

int pcap_next_ex(pcap_t* handle, pcap_pkthdr** header, const u_char** data) {
  static const auto fn =
      Bind<int (*)(pcap_t*, pcap_pkthdr**, const u_char**)>("pcap_next_ex");
  return fn != nullptr ? fn(handle, header, data) : -1;
}

int pcap_setnonblock(pcap_t* handle, int nonblock, char* errbuf) {
  static const auto fn = Bind<int (*)(pcap_t*, int, char*)>("pcap_setnonblock");
  return fn != nullptr ? fn(handle, nonblock, errbuf) : -1;
}

int pcap_stats(pcap_t* handle, pcap_stat* stats) {
  static const auto fn = Bind<int (*)(pcap_t*, pcap_stat*)>("pcap_stats");
  return fn != nullptr ? fn(handle, stats) : -1;
}

int pcap_datalink(pcap_t* handle) {
  static const auto fn = Bind<int (*)(pcap_t*)>("pcap_datalink");
  return fn != nullptr ? fn(handle) : -1;
}

void pcap_close(pcap_t* handle) {
  static const auto fn = Bind<void (*)(pcap_t*)>("pcap_close");
  if (fn != nullptr && handle != nullptr) fn(handle);
}

}  // extern "C"

namespace quillan {

bool CaptureLibraryOpensInSteps() {
  static const bool all = [] {
    for (const char* name : {"pcap_create", "pcap_set_snaplen", "pcap_set_promisc",
                             "pcap_set_timeout", "pcap_set_buffer_size", "pcap_activate"})
      if (Bind<void (*)()>(name) == nullptr) return false;
    return true;
  }();
  return all;
}

bool CaptureLibraryDispatches() {
  static const bool has = Bind<void (*)()>("pcap_dispatch") != nullptr;
  return has;
}

namespace {
// Wine's wpcap.dll exports pcap_getevent as a stub that ends the process when
// called, so under Wine the waiter goes without events.
bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
}  // namespace

void* CaptureEventOf(pcap_t* handle) {
  static const auto fn =
      RunningUnderWine() ? nullptr : Bind<HANDLE (*)(pcap_t*)>("pcap_getevent");
  return fn != nullptr ? fn(handle) : nullptr;
}

}  // namespace quillan
