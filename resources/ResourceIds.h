#pragma once
// Identifiers of the program module's dialog templates and their controls.
#include "ui/core/WinDefs.h"

namespace melno::resources {

constexpr UINT IDD_OPENURL = 150;      // the URL dialog
constexpr UINT IDD_VIDEOPREVIEW = 152; // the camera preview
constexpr UINT IDD_CLOSECONFIG = 180;  // the close-behaviour dialog
constexpr UINT IDC_URL_EDIT = 1072;    // the URL dialog's edit

// The live room's volume panels and their pop-ups.
constexpr UINT IDD_VOLUME_SPEAKER_BACK = 160;   // the speaker pop-up's picture back
constexpr UINT IDD_VOLUME_SPEAKER_SLIDER = 161; // the speaker pop-up's slider window
constexpr UINT IDD_VOLUME_MIC_BACK = 162;       // the microphone pop-up's picture back
constexpr UINT IDD_VOLUME_MIC_SLIDER = 163;     // the microphone pop-up's slider window
constexpr UINT IDD_VOLUME_MIC_PANEL = 165;      // the microphone panel
constexpr UINT IDD_VOLUME_SPEAKER_PANEL = 166;  // the speaker panel
constexpr UINT IDC_SPEAKER_NORMAL = 1054;       // the speaker panel's buttons
constexpr UINT IDC_SPEAKER_MUTED = 1098;
constexpr UINT IDC_MIC_NORMAL = 1055;           // the microphone panel's buttons
constexpr UINT IDC_MIC_MUTED = 1100;

} // namespace melno::resources
