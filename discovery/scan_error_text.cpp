/*
 * Turns a ScanError into the message for the user, chosen by its kind; the adapter name and detail
 * are not used.
 */
#include "scan_sink.h"

namespace quillan {

std::string ScanErrorText(const ScanError& error) {
  switch (error.kind) {
    case ScanError::Kind::kTooManyAdapters:
      return "You have too many network cards!";
    case ScanError::Kind::kNoAdapter:
      return "Please check your network devices! If you still can't use "
             "Quillan,maybe you uninstalled winpcap while you were using "
             "it.Please install winpcap manually and then restart Quillan";
    // ScanSession numbers slots from 0, so its first adapter gives "network card 0".
    case ScanError::Kind::kOpenFailed:
      return "Please set the network card " + std::to_string(error.position) +
             " first";
  }
  return {};
}

}  // namespace quillan
