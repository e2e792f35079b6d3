/*
 * Writes capture files, in the older pcap format through libpcap and in pcapng by hand, and reads,
 * measures and shortens files on disk. A caller takes a path from ScratchPath, which also notes it
 * in a process-wide list so that the file is deleted at normal exit. The pcapng writer builds the
 * whole file in memory from length-framed blocks and hands it to WriteWholeFile in one go. Frame
 * times start from a fixed second, so the same input gives the same times on each run.
 */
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
// The one static instance is destroyed at normal exit, and that is when the files go. The result
// of unlink is ignored, so a path that was handed out but never written does no harm.
struct ScratchFiles {
  std::vector<std::string> paths;
  ~ScratchFiles() {
    for (const std::string& p : paths) unlink(p.c_str());
  }
};
ScratchFiles g_scratch;
}  // namespace

std::string ScratchPath(const std::string& name) {
  // An unset or empty TMPDIR falls back to /tmp. In process 4242 the name "a.pcap" then gives
  // /tmp/quillan-test-4242-a.pcap, and asking for the same name again gives the same path.
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/quillan-test-" +
                     std::to_string(getpid()) + "-" + name;
  g_scratch.paths.push_back(path);
  return path;
}

void WriteCaptureFile(const std::string& path, const std::vector<Bytes>& frames,
                      int linkType) {
  // A dead handle reads from no device; it only carries the link type and snapshot length that go
  // into the file header.
  pcap_t* dead = pcap_open_dead(linkType, 65536);
  pcap_dumper_t* dumper = pcap_dump_open(dead, path.c_str());
  if (dumper == nullptr) Abort("cannot write " + path + ": " + pcap_geterr(dead));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    pcap_pkthdr header{};
    // Frame 0 is stamped 1700000000 and frame 3 is stamped 1700000003.
    header.ts.tv_sec = 1700000000 + static_cast<long>(i);
    header.caplen = header.len = static_cast<bpf_u_int32>(frames[i].size());
    // pcap_dump has the signature of a pcap_loop callback, hence the cast of the dumper to
    // u_char*.
    pcap_dump(reinterpret_cast<u_char*>(dumper), &header, frames[i].data());
  }
  pcap_dump_close(dumper);
  pcap_close(dead);
}

namespace {
// pcapng blocks in this machine's byte order, which the byte-order magic of
// each section header tells the reader.
class PcapngWriter {
 public:
  void Block(std::uint32_t type, const std::string& body) {
    // The length counts the type, both length fields and the padded body: a 61-byte body is padded
    // to 64 and gives 76.
    const std::uint32_t length = static_cast<std::uint32_t>(12 + Padded(body.size()));
    Put32(type);
    Put32(length);
    text_ += body;
    text_.append(Padded(body.size()) - body.size(), '\0');
    // pcapng repeats the length at the end of a block so that a file can also be walked backwards.
    Put32(length);
  }
  const std::string& Text() const { return text_; }

  static void Put(std::string& out, const void* value, std::size_t size) {
    out.append(static_cast<const char*>(value), size);
  }

 private:
  // Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
  static std::size_t Padded(std::size_t n) { return (n + 3) & ~std::size_t{3}; }
  void Put32(std::uint32_t v) { Put(text_, &v, sizeof v); }
  std::string text_;
};

std::string Fields32(std::initializer_list<std::uint32_t> values) {
  std::string out;
  for (std::uint32_t v : values) PcapngWriter::Put(out, &v, sizeof v);
  return out;
}
}  // namespace

void WritePcapngFile(const std::string& path, const std::vector<CaptureSection>& sections) {
  PcapngWriter file;
  // The clock runs on across sections; it is not reset for each one.
  std::uint64_t microseconds = 1700000000ull * 1000000;
  for (const CaptureSection& section : sections) {
    const std::uint16_t version[2] = {1, 0};
    // A section length of -1 means it is not given, so the reader goes block by block.
    const std::int64_t unknownLength = -1;
    std::string header = Fields32({0x1A2B3C4D});
    PcapngWriter::Put(header, version, sizeof version);
    PcapngWriter::Put(header, &unknownLength, sizeof unknownLength);
    file.Block(0x0A0D0D0A, header);
    const std::uint16_t link[2] = {static_cast<std::uint16_t>(section.linkType), 0};
    std::string interface;
    PcapngWriter::Put(interface, link, sizeof link);
    interface += Fields32({65536});
    file.Block(1, interface);
    for (const Bytes& frame : section.frames) {
      const auto length = static_cast<std::uint32_t>(frame.size());
      // Interface numbers start again in each section, so its only interface is 0. The 64-bit time
      // is stored as two words, high word first, whatever the byte order within each word.
      std::string packet = Fields32({0, static_cast<std::uint32_t>(microseconds >> 32),
                                     static_cast<std::uint32_t>(microseconds), length, length});
      packet.append(frame.begin(), frame.end());
      file.Block(6, packet);
      microseconds += 1000000;
    }
  }
  WriteWholeFile(path, file.Text());
}

void CutFile(const std::string& path, long size) {
  if (truncate(path.c_str(), size) != 0) Abort("cannot cut " + path);
}

long FileSize(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) Abort("no file " + path);
  return static_cast<long>(st.st_size);
}

// A file that cannot be opened gives an empty string here, where FileSize would abort.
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
