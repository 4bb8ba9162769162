#pragma once
// The answer-card windows of the live room: the back plate (a per-pixel-alpha layered pop-up that
// shows the card's background picture) and the card drawn over it (a
// colour-keyed layered pop-up owned by the plate). The teacher's card starts a quiz, publishes the
// correct option, counts the students' answers and moves on; a student's card submits one answer
// and shows the published one. UI thread only.
#include "shell/widgets/StateButtons.h"
#include "shell/widgets/TransParentButton.h"
#include "ui/core/Dialog.h"

#include <array>
#include <memory>
#include <set>
#include <string>

class AnswerCardController;
class TransBackDialog;
class TMessageBase;

namespace answercard {

// Controls of a card.
constexpr UINT IDC_CARD_CLOSE = 4001;
constexpr UINT IDC_CARD_SUBMIT = 4002;
constexpr UINT IDC_CARD_PUBLISH = 4003;
constexpr UINT IDC_CARD_NEXT = 4004;
constexpr UINT IDC_CARD_LABEL = 4005;
constexpr UINT IDC_CARD_ANSWER = 4006;
constexpr UINT IDC_CARD_OPTION_A = 4010; // to 4013 for D
constexpr UINT IDC_CARD_TALLY_A = 4020;  // to 4023 for D

constexpr int kCardWidth = 366;
constexpr int kCardHeight = 147;
// The card's dialog background: the colour key, so the plate's picture shows through.
constexpr COLORREF kCardKey = 0x7B7B7B;
constexpr UINT kTallyTimer = 1;
constexpr UINT kTallyPeriodMs = 2000;

// Client rectangles of the 366 x 147 card.
inline const CRect kCloseRect{346, 1, 366, 21};
inline const std::array<CRect, 4> kOptionRects{CRect{33, 49, 52, 67}, CRect{117, 49, 136, 67},
                                                CRect{194, 49, 213, 67}, CRect{271, 49, 290, 67}};
inline const CRect kActionRect{277, 101, 353, 134};
inline const CRect kLabelRect{25, 108, 178, 130};
inline const CRect kAnswerRect{168, 72, 192, 103};
inline const std::array<CRect, 4> kTallyRects{CRect{87, 53, 103, 66}, CRect{163, 53, 179, 66},
                                               CRect{242, 53, 258, 66}, CRect{321, 53, 337, 66}};

inline const wchar_t* const kStudentPrompt = L"请选择后答题";
inline const wchar_t* const kTeacherPrompt = L"请选择正确答案后发布";
inline const wchar_t* const kStudentChoice = L"您选择的答案是 : ";
inline const wchar_t* const kTeacherChoice = L"正确答案为 : ";

} // namespace answercard

// The base of both cards (dialog 151, pop-up without caption, 366 x 147): the close button, the four
// option buttons A to D, the prompt label and the action button place.
class AnswerCardDlgBase : public CDialogEx, public CAnswerCardDlg {
public:
    explicit AnswerCardDlgBase(AnswerCardController& controller);
    ~AnswerCardDlgBase() override;

    BOOL OnInitDialog() override;
    // Enter and Escape leave the card alone: only its close button or the controller ends it.
    void OnOK() override {}
    void OnCancel() override {}

    virtual void ShowPrompt() {}
    virtual void CreateExtraControls() {}
    virtual void CreateActionButtons(DWORD style, const CRect& rect) = 0;
    virtual void CreateCloseButton(DWORD style, const CRect& rect);
    virtual void ShowPublishedAnswer(const std::wstring&) {}
    virtual void ResetForNextQuestion();
    // What the option buttons call: OnOptionUnchecked is the option cleared, OnOptionChecked chosen.
    int OnOptionUnchecked(HWND button, int zero) override;
    int OnOptionChecked(HWND button, int value) override;
    // A room message for this card (on the UI thread, under the answer-card lock). `sender` is the
    // sender's real bare JID. 0 when acted on, -1 otherwise.
    virtual int OnCardMessage(const char* xml, const std::string& sender) = 0;
    // The close button's end of the card: the controller forgets it now and destroys it next.
    virtual void CloseCard();
    // The card's question number (1 for a new quiz).
    int QuestionNumber() const { return m_questionNumber; }
    void SetQuestionNumber(int number) { m_questionNumber = number; }

    TImageButton m_close;
    std::array<std::unique_ptr<TImageCheckButton>, 4> m_options;
    CTransParentButton m_label;
    std::wstring m_skinFolder;
    const char* m_letters = "ABCD";
    TransBackDialog* m_backPlate = nullptr; // set by the plate that creates the card
    std::wstring m_chosenLetter;
    bool m_optionChosen = false;

protected:
    // The submit (student) or publish (teacher) button.
    virtual TImageButton& ChoiceButton() = 0;
    virtual const wchar_t* Prompt() const = 0;
    virtual const wchar_t* ChoicePrefix() const = 0;
    // Sets every option back to unchecked and unlocked (or locks them all).
    void LockOptions();
    void Send(TMessageBase& message);
    void OnPaint();
    // Close button: hides the plate, then CloseCard.
    void OnCloseClicked();
    std::wstring Skin(const wchar_t* name) const { return m_skinFolder + name; }
    void CreateLabel(CTransParentButton& label, UINT id, const CRect& rect, int height, COLORREF colour);

    AnswerCardController& m_controller;
    int m_questionNumber = 1;
    DECLARE_MESSAGE_MAP()
};

class AnswerCardStudentDlg : public AnswerCardDlgBase {
public:
    using AnswerCardDlgBase::AnswerCardDlgBase;

    void CreateActionButtons(DWORD style, const CRect& rect) override;
    void CreateExtraControls() override;
    void ShowPrompt() override;
    void ShowPublishedAnswer(const std::wstring& letter) override;
    void ResetForNextQuestion() override;
    int OnCardMessage(const char* xml, const std::string& sender) override;

    TImageButton m_submit;
    CTransParentButton m_answer;

protected:
    TImageButton& ChoiceButton() override { return m_submit; }
    const wchar_t* Prompt() const override { return answercard::kStudentPrompt; }
    const wchar_t* ChoicePrefix() const override { return answercard::kStudentChoice; }
    void OnSubmit();
    DECLARE_MESSAGE_MAP()
};

// A tally label: the count of answers received for one option.
class AnswerScore : public CTransParentButton {
public:
    int m_count = 0;
};

class AnswerCardTeacherDlg : public AnswerCardDlgBase {
public:
    using AnswerCardDlgBase::AnswerCardDlgBase;
    // Tells the students to close their cards.
    ~AnswerCardTeacherDlg() override;

    void CreateActionButtons(DWORD style, const CRect& rect) override;
    void CreateExtraControls() override;
    void ShowPrompt() override;
    void ResetForNextQuestion() override;
    int OnCardMessage(const char* xml, const std::string& sender) override;
    // Stops the tally timer before the card goes.
    void CloseCard() override;

    TImageButton m_publish;
    TImageButton m_next;
    std::array<AnswerScore, 4> m_tallies;

protected:
    TImageButton& ChoiceButton() override { return m_publish; }
    const wchar_t* Prompt() const override { return answercard::kTeacherPrompt; }
    const wchar_t* ChoicePrefix() const override { return answercard::kTeacherChoice; }
    void OnPublish();
    void OnNext();
    void OnTimer(UINT_PTR id);
    void ClearCounts();
    DECLARE_MESSAGE_MAP()

private:
    // Who answered the current question: one answer per sender counts.
    std::set<std::string> m_answered;
};

// The back plate (dialog 159, pop-up): kind 0 builds a teacher's card, any other kind a student's.
// Owns its card. Where the card is drawn in its key colour, a click falls on the plate's picture,
// which takes it: through it the click would reach the room below, whose keys end a student's room.
class TransBackDialog : public CDialog {
public:
    TransBackDialog(AnswerCardController& controller, int kind);
    ~TransBackDialog() override;

    BOOL OnInitDialog() override;
    // Enter and Escape after a click on the card's picture leave the plate and its card alone.
    void OnOK() override {}
    void OnCancel() override {}
    // The close button's WM_CLOSE: hides the plate; the controller ends it.
    void OnClose();

    // Moves the plate to `rect` and, with a card, the card too, and shows the card.
    void MoveTo(const CRect& rect);
    void SetBackImage(const std::wstring& path);
    void ShowCardBack();
    void ShowCorrectAnswerBack();

    AnswerCardDlgBase* Card() const { return m_card.get(); }
    int Kind() const { return m_kind; }
    // The picture on show ("cardback.png" or "CorrectAnswerBack.png"), for tests and logs.
    const std::wstring& BackImageName() const { return m_backName; }

protected:
    LRESULT OnCreate(WPARAM wParam, LPARAM lParam);
    void OnSize(UINT type, int cx, int cy);
    void OnMove(int x, int y);
    void OnPaint();
    void CoverWithCard();
    void PushPicture();
    DECLARE_MESSAGE_MAP()

private:
    AnswerCardController& m_controller;
    int m_kind;
    std::unique_ptr<AnswerCardDlgBase> m_card;
    TImage m_picture;
    CDC m_memoryDc;
    CBitmap m_memoryBitmap;
    std::wstring m_skinFolder;
    std::wstring m_backName;
    BLENDFUNCTION m_blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
};
