// Capture files for the native suites, written with the capture library
// itself, and scratch paths to put them in.
#pragma once

#include <string>
#include <vector>

#include "frame_builder.h"

namespace quillan::test {

// A path in the test's scratch directory, unique to this process; the file
// there is removed when the process ends.
std::string ScratchPath(const std::string& name);

// Writes `frames` as a libpcap capture file of the given link type (Ethernet
// by default), one second apart. Aborts on failure: fixtures are ours.
void WriteCaptureFile(const std::string& path, const std::vector<Bytes>& frames,
                      int linkType = 1);

// Writes a pcapng file of several sections, each with one interface of its
// own link type (a LINKTYPE_ value as the file stores it) and its frames.
struct CaptureSection {
  int linkType;
  std::vector<Bytes> frames;
};
void WritePcapngFile(const std::string& path, const std::vector<CaptureSection>& sections);

// Cuts the file to its first `size` bytes.
void CutFile(const std::string& path, long size);
long FileSize(const std::string& path);

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& content);

}  // namespace quillan::test
