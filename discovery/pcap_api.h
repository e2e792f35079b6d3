// The part of the capture library's public interface that Quillan uses. On
// Linux it is the library's own header. On Windows no SDK header comes with
// the capture driver, so the declarations are our own, of the functions as
// the driver's wpcap.dll exports them; platform/win32 binds them at run time
// (wpcap_library.cpp) so that a missing driver ends in the program's own
// message instead of the system loader's.
#pragma once

#ifndef _WIN32
#include <pcap/pcap.h>
#else

#include <cstdint>

extern "C" {

typedef struct pcap pcap_t;
typedef unsigned int bpf_u_int32;
typedef unsigned char u_char;

#define PCAP_ERRBUF_SIZE 256
#define DLT_EN10MB 1

struct pcap_timeval {
  long tv_sec;  // 32 bits on both Windows targets
  long tv_usec;
};

struct pcap_pkthdr {
  pcap_timeval ts;
  bpf_u_int32 caplen;
  bpf_u_int32 len;
};

struct pcap_stat {
  unsigned int ps_recv;
  unsigned int ps_drop;
  unsigned int ps_ifdrop;
};

struct pcap_addr;
typedef struct pcap_if pcap_if_t;
struct pcap_if {
  pcap_if_t* next;
  char* name;
  char* description;  // may be null
  struct pcap_addr* addresses;
  bpf_u_int32 flags;
};

typedef void (*pcap_handler)(u_char* user, const pcap_pkthdr* header, const u_char* data);

int pcap_findalldevs(pcap_if_t** devices, char* errbuf);
void pcap_freealldevs(pcap_if_t* devices);
pcap_t* pcap_open_live(const char* device, int snaplen, int promisc, int timeoutMs,
                       char* errbuf);
pcap_t* pcap_open_offline(const char* path, char* errbuf);
// Opening in steps, for a capture buffer of our own size. Older capture
// libraries lack these (wpcap_library.h tells).
pcap_t* pcap_create(const char* device, char* errbuf);
int pcap_set_snaplen(pcap_t* handle, int snaplen);
int pcap_set_promisc(pcap_t* handle, int promisc);
int pcap_set_timeout(pcap_t* handle, int timeoutMs);
int pcap_set_buffer_size(pcap_t* handle, int bytes);
int pcap_activate(pcap_t* handle);
char* pcap_geterr(pcap_t* handle);
int pcap_next_ex(pcap_t* handle, pcap_pkthdr** header, const u_char** data);
// Hands up to `count` waiting frames to `callback`; older libraries lack it
// (wpcap_library.h tells).
int pcap_dispatch(pcap_t* handle, int count, pcap_handler callback, u_char* user);
int pcap_setnonblock(pcap_t* handle, int nonblock, char* errbuf);
int pcap_stats(pcap_t* handle, pcap_stat* stats);
int pcap_datalink(pcap_t* handle);
void pcap_close(pcap_t* handle);
}

#endif
