// Whether an adapter has carrier, as the kernel says in
// /sys/class/net/NAME/carrier (of the reader's network namespace): an
// adapter that is up but has no carrier (a pulled cable, the far end down)
// hears nothing, though its capture stays open.
#pragma once

#include <string>

namespace quillan::cli {

enum class Carrier { kUp, kDown, kUnknown };

// kUnknown for a name the kernel cannot have (`any`, a path), an adapter
// that is down or gone, or a file that cannot be read.
Carrier ReadCarrier(const std::string& adapter);

}  // namespace quillan::cli
