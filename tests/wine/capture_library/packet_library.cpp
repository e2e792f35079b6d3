// Packet.dll of the test capture library: the library that the test wpcap.dll
// imports, as the driver's wpcap.dll imports its Packet.dll, so that a test
// sees from where that dependency resolved.
#include <windows.h>

#include "load_record.h"

extern "C" int quillan_test_packet_revision() { return 1; }

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) quillan::test::RecordLoad(self);
  return TRUE;
}
