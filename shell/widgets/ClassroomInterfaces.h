#pragma once
// What the state buttons call in the live classroom windows: small interfaces the classroom
// windows implement.
#include "platform/WinTypes.h"

// Told which window takes the focus from a TKillFocusButton (the volume pop-up's back panel hides
// the pop-up unless the focus went to one of its own windows).
class TKillFoucusButtonItem {
public:
    virtual ~TKillFoucusButtonItem() = default;
    virtual void OnButtonKillFocus(HWND newFocus) = 0;
};

// The live room's volume-button panel.
class TVolumeButtonDialogBackBase {
public:
    virtual ~TVolumeButtonDialogBackBase() = default;
    // The panel's normal-volume button window (visible while the sound is not muted).
    virtual HWND NormalButtonWindow() const = 0;
    virtual void OnNormalButtonClick() = 0;
    virtual void OnMutedButtonClick() = 0;
};

// The answer-card dialog that owns the option buttons.
class CAnswerCardDlg {
public:
    virtual ~CAnswerCardDlg() = default;
    // (button window, 0) when an option became unchecked; returns 1.
    virtual int OnOptionUnchecked(HWND button, int zero) = 0;
    // (button window, the option's value) when an option became checked; returns 1.
    virtual int OnOptionChecked(HWND button, int value) = 0;
};
