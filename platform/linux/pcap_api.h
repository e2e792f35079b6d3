// The capture library as the system installs it.
#pragma once

#include <pcap/pcap.h>
