#include "capture_file.h"

#include <pcap/pcap.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quillan::test {
namespace {
[[noreturn]] void Abort(const std::string& what) {
  std::fprintf(stderr, "test fixture: %s\n", what.c_str());
  std::abort();
}
}  // namespace

namespace {
struct ScratchFiles {
  std::vector<std::string> paths;
  ~ScratchFiles() {
    for (const std::string& p : paths) unlink(p.c_str());
  }
};
ScratchFiles g_scratch;
}  // namespace

std::string ScratchPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/quillan-test-" +
                     std::to_string(getpid()) + "-" + name;
  g_scratch.paths.push_back(path);
  return path;
}

void WriteCaptureFile(const std::string& path, const std::vector<Bytes>& frames,
                      int linkType) {
  pcap_t* dead = pcap_open_dead(linkType, 65536);
  pcap_dumper_t* dumper = pcap_dump_open(dead, path.c_str());
  if (dumper == nullptr) Abort("cannot write " + path + ": " + pcap_geterr(dead));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    pcap_pkthdr header{};
    header.ts.tv_sec = 1700000000 + static_cast<long>(i);
    header.caplen = header.len = static_cast<bpf_u_int32>(frames[i].size());
    pcap_dump(reinterpret_cast<u_char*>(dumper), &header, frames[i].data());
  }
  pcap_dump_close(dumper);
  pcap_close(dead);
}

void CutFile(const std::string& path, long size) {
  if (truncate(path.c_str(), size) != 0) Abort("cannot cut " + path);
}

long FileSize(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) Abort("no file " + path);
  return static_cast<long>(st.st_size);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteWholeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) Abort("cannot write " + path);
}

}  // namespace quillan::test
