// Control ids of the capture tools' dialog templates. Read by the resource
// compiler and by C++ alike, so it holds nothing but #defines.
#pragma once

// Filter settings (template 137).
#define IDC_FILTER_PORT 1004
#define IDC_FILTER_PROTOCOLS_YES 1009
#define IDC_FILTER_PROTOCOLS_NO 1010
#define IDC_FILTER_ARP 1011
#define IDC_FILTER_ICMP 1012
#define IDC_FILTER_UDP 1013
#define IDC_FILTER_TCP 1014
#define IDC_FILTER_IPS_YES 1015
#define IDC_FILTER_IPS_NO 1016
#define IDC_FILTER_IP 1017
#define IDC_FILTER_PORTS_YES 1018
#define IDC_FILTER_PORTS_NO 1019

// Adapter selection (template 136).
#define IDC_ADAPTER_HIDDEN_EDIT 1004
#define IDC_ADAPTER_CHOICE 1007
#define IDC_ADAPTER_OK 1008
#define IDC_ADAPTER_CHECK 1009
#define IDC_ADAPTER_HIDDEN_COMBO 1010
