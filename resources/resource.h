// Resource, control and command ids of the discovery program, its main
// window and its capture tools. Included by the .rc files and by C++ alike,
// so it holds nothing but #defines.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_MARLIN_DIALOG 102
#define IDR_MAINFRAME 128
#define IDR_MAIN_MENU 134
#define IDD_SELECT_ADAPTER 136
#define IDD_FILTER 137

// System menu item of the About box; its low four bits are the system's.
#define IDM_ABOUTBOX 0x0010

// Controls of the main window.
#define IDC_DEVICE_LIST 1000
#define IDC_HIDDEN_LIST 1002
#define IDC_HIDDEN_EDIT 1004
#define IDC_HIDDEN_EDIT2 1020
#define IDC_ABOUT_VERSION 1030
#define IDC_ABOUT_NOTICE 1031

// Commands.
#define ID_OPEN_RECORD 32801
#define ID_CLOSE_LOG 32802
#define ID_START_SCAN 32803
#define ID_STOP_SCAN 32804
#define ID_CLEAR_RECORDS 32805
#define ID_FILTER_SETTINGS 32806
#define ID_ADAPTER_SETTINGS 32814
#define ID_ABOUT 32820
#define ID_COPY_IP 32821
// The platform's standard help command.
#define ID_HELP 0xE146

// Filter settings (template IDD_FILTER).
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

// Adapter selection (template IDD_SELECT_ADAPTER).
#define IDC_ADAPTER_HIDDEN_EDIT 1004
#define IDC_ADAPTER_CHOICE 1007
#define IDC_ADAPTER_OK 1008
#define IDC_ADAPTER_CHECK 1009
#define IDC_ADAPTER_HIDDEN_COMBO 1010
