#pragma once
// Identifiers of the program module's dialog templates and their controls.
#include "ui/core/WinDefs.h"

namespace melno::resources {

constexpr UINT IDD_OPENURL = 150;      // the URL dialog
constexpr UINT IDD_VIDEOPREVIEW = 152; // the camera preview
constexpr UINT IDD_CLOSECONFIG = 180;  // the close-behaviour dialog
constexpr UINT IDC_URL_EDIT = 1072;    // the URL dialog's edit
constexpr UINT IDD_COURSEDISPLAY = 138;    // the courseware display
constexpr UINT IDC_COURSE_NEXT = 1068;     // its hidden next-page button
constexpr UINT IDC_COURSE_PREVIOUS = 1081; // its hidden previous-page button
constexpr UINT IDC_COURSE_COUNTER = 1082;  // its hidden page counter

} // namespace melno::resources
