#pragma once
// Identifiers of the program module's dialog templates and their controls.
#include "ui/core/WinDefs.h"

namespace melno::resources {

constexpr UINT IDD_OPENURL = 150;      // the URL dialog
constexpr UINT IDD_ANSWERCARD = 151;      // an answer card
constexpr UINT IDD_VIDEOPREVIEW = 152; // the camera preview
constexpr UINT IDD_ANSWERCARD_BACK = 159; // an answer card's back plate
constexpr UINT IDD_CLOSECONFIG = 180;  // the close-behaviour dialog
constexpr UINT IDC_URL_EDIT = 1072;    // the URL dialog's edit

} // namespace melno::resources
