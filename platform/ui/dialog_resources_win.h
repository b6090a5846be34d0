// Resource and control ids of the updater's main window, shared by the resource
// script (windres reads it through the C preprocessor, so plain macros) and the
// Win32 view.
#pragma once

#define HALCYON_IDI_APP 128
#define HALCYON_IDD_MAIN 129

#define HALCYON_IDC_APPLY_BAR 1001
#define HALCYON_IDC_CHECK_BAR 1002
#define HALCYON_IDC_MESSAGE 1003
#define HALCYON_IDC_APPLY_PERCENT 1004
#define HALCYON_IDC_CHECK_PERCENT 1005
