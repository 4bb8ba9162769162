#pragma once
// Identifiers of the program module's dialog templates and their controls.
#include "ui/core/WinDefs.h"

namespace melno::resources {

constexpr UINT IDD_OPENURL = 150;      // the URL dialog
constexpr UINT IDD_VIDEOPREVIEW = 152; // the camera preview
constexpr UINT IDD_CLOSECONFIG = 180;  // the close-behaviour dialog
constexpr UINT IDC_URL_EDIT = 1072;    // the URL dialog's edit
constexpr UINT IDD_OPERN_HOST = 154;   // the score viewer's host window
constexpr UINT IDD_OPERN_SHOW = 155;   // the score viewer
constexpr UINT IDC_OPERN_CLOSE = 1085;     // score viewer: close (hidden)
constexpr UINT IDC_OPERN_LAST = 1086;      // score viewer: previous page (hidden)
constexpr UINT IDC_OPERN_NEXT = 1087;      // score viewer: next page (hidden)
constexpr UINT IDC_OPERN_COLLECTED = 1096; // score viewer: collected (removes the collection)
constexpr UINT IDC_OPERN_PRAISED = 1097;   // score viewer: praised (takes the praise back)
constexpr UINT IDC_OPERN_PRAISE = 1099;    // score viewer: praise
constexpr UINT IDC_OPERN_RESTORE = 1102;   // score viewer: restore the host
constexpr UINT IDC_OPERN_MAXIMISE = 1110;  // score viewer: maximise the host
constexpr UINT IDC_OPERN_COLLECT = 1112;   // score viewer: collect

} // namespace melno::resources
