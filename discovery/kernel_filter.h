// The capture filter of a scan that keeps no activity log: the kernel then
// hands over only the frames that can report one of the maker's devices, and
// the rest of a busy segment costs the scan nothing.
#pragma once

#include <string>

#include "vlan_tags.h"

namespace quillan {

// A filter in the capture library's filter language that passes a frame
// exactly when decoding it (with settings that stop no frame) gives a record
// that passes the first three conditions of the detection test: the maker's
// OUI in the source MAC, and a sender address of a row that carries one,
// captured and not 0.0.0.0. Written from the decoder's own offsets and table
// and the detection's OUI, so filter and engine cannot part.
//
// With kFixedOffsets the decoder reads fixed offsets, so a VLAN-tagged frame
// is no device to it. On Linux a tag that the driver or the stack has taken
// off travels beside the frame: a filter reading the type field sees the
// inner type, while the decoder gets the frame with its tag put back. That
// filter therefore also asks for no tag, which the library's compiler checks
// both ways.
//
// With kVlanTags the filter passes the same packets untagged, behind one tag
// and behind two, as the decoder reads them: through the library's `vlan`,
// which finds a tag in the frame or beside it and moves the packet's fields
// past it. That reading also passes the maker's IPv6 frames, among which the
// decoder takes the neighbour discovery claims of an IPv6 address
// (neighbour_discovery.h) for the watcher: there the filter passes more
// than the decoder takes (kernel_filter.cpp says why).
std::string DeviceFrameFilter(TagReading tags = TagReading::kFixedOffsets);

}  // namespace quillan
