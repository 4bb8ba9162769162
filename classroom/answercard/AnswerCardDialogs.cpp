/*
 * Builds the answer-card windows: a layered back plate that shows a picture, and the colour-keyed
 * card dialog it creates and owns on WM_CREATE. The shared base lays out the close button, four
 * option buttons A to D and the prompt label, and keeps the chosen letter and question number. The
 * student's and teacher's subclasses add the action buttons and extra labels and handle room
 * messages by code. Every outgoing message goes through the controller's Send. Closing and
 * destroying go through the controller, which owns the plates.
 */
#include "classroom/answercard/AnswerCardDialogs.h"

#include "classroom/answercard/AnswerCardController.h"
#include "im/inclass/AnswerCardMessages.h"
#include "resources/ResourceIds.h"
#include "runtime/StringUtil.h"
#include "ui/core/Kit.h"

#include <cairo.h>
#include <cstdio>

using namespace answercard;

namespace {

constexpr DWORD kControlStyle = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW;

// The skin folder is the application directory followed by "Skin/", and every picture name is
// appended to it.
std::wstring SkinFolder() { return melno::ui::FromUtf8(GetAppDirectory()) + L"Skin/"; }

// The letters are plain ASCII: each UTF-16 unit's low byte.
std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out.push_back(static_cast<char>(c & 0xFF));
    return out;
}

} // namespace

// ---- AnswerCardDlgBase ----

BEGIN_MESSAGE_MAP(AnswerCardDlgBase, CDialogEx)
ON_WM_PAINT()
ON_BN_CLICKED(IDC_CARD_CLOSE, &AnswerCardDlgBase::OnCloseClicked)
END_MESSAGE_MAP()

AnswerCardDlgBase::AnswerCardDlgBase(AnswerCardController& controller) : m_controller(controller)
{
    for (auto& option : m_options)
        option = std::make_unique<TImageCheckButton>(this);
}

AnswerCardDlgBase::~AnswerCardDlgBase()
{
    if (m_hWnd)
        DestroyWindow();
}

BOOL AnswerCardDlgBase::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    m_skinFolder = SkinFolder();
    // The background is painted in the key colour and made transparent by LWA_COLORKEY, so the
    // plate's picture shows through everywhere except the controls.
    SetBackgroundColor(kCardKey);
    ModifyStyleEx(0, WS_EX_LAYERED);
    SetLayeredWindowAttributes(kCardKey, 0, LWA_COLORKEY);
    MoveWindow(0, 0, kCardWidth, kCardHeight);

    CreateCloseButton(kControlStyle, kCloseRect);
    // Option i gets the control id IDC_CARD_OPTION_A + i and m_value i, so index 0 to 3 maps to
    // the letters A to D through m_letters.
    for (int i = 0; i < 4; ++i) {
        TImageCheckButton& option = *m_options[i];
        option.Create(L"", kControlStyle, kOptionRects[i], this, IDC_CARD_OPTION_A + i);
        option.LoadUncheckedImages(Skin(L"checkNormal.png"), Skin(L"checkOn.png"), Skin(L"checkOn.png"),
                                   Skin(L"checkNormal.png"));
        option.LoadCheckedImages(Skin(L"checkSel.png"), Skin(L"checkSelOn.png"), Skin(L"checkSel.png"),
                                 Skin(L"checkSelOn.png"));
        option.m_value = i;
    }
    CreateActionButtons(kControlStyle, kActionRect);
    CreateLabel(m_label, IDC_CARD_LABEL, kLabelRect, 14, 0xD1C9C2);
    // ShowPrompt runs before CreateExtraControls. On the teacher's card, CreateExtraControls also
    // starts the tally timer and sends the start message, so a quiz starts when the card's dialog
    // initialises.
    ShowPrompt();
    CreateExtraControls();
    return TRUE;
}

void AnswerCardDlgBase::CreateCloseButton(DWORD style, const CRect& rect)
{
    m_close.Create(L"", style, rect, this, IDC_CARD_CLOSE);
    m_close.LoadImages(Skin(L"cancelNormal.png"), Skin(L"cancelOn.png"), Skin(L"cancelOn.png"),
                       Skin(L"cancelNormal.png"));
    // The close button is resized to its normal image when that image loaded; otherwise it keeps
    // kCloseRect.
    if (TImage* normal = m_close.m_images[0]; normal && !normal->IsNull())
        m_close.MoveWindow(rect.left, rect.top, normal->GetWidth(), normal->GetHeight());
}

void AnswerCardDlgBase::CreateLabel(CTransParentButton& label, UINT id, const CRect& rect, int height,
                                    COLORREF colour)
{
    label.Create(L"", kControlStyle, rect, this, id);
    label.m_font.CreateFont(height, 100, L"微软雅黑");
    label.m_textColour = colour;
}

void AnswerCardDlgBase::OnPaint() { CPaintDC dc(this); }

void AnswerCardDlgBase::ResetForNextQuestion()
{
    // Without a plate, nothing is reset. During the card's own creation m_backPlate is still null,
    // because the plate sets it only after Create returns.
    if (!m_backPlate)
        return;
    m_backPlate->ShowCardBack();
    for (auto& option : m_options) {
        option->ShowWindow(SW_SHOW);
        option->SetUnchecked();
        option->Invalidate();
    }
    m_label.ShowWindow(SW_SHOW);
}

int AnswerCardDlgBase::OnOptionUnchecked(HWND, int)
{
    // Clearing the option disables submit or publish, so nothing can be sent without a choice.
    ChoiceButton().EnableWindow(FALSE);
    m_optionChosen = false;
    m_label.SetWindowText(Prompt());
    return 1;
}

int AnswerCardDlgBase::OnOptionChecked(HWND button, int)
{
    int index = -1;
    // Every other option is unchecked, so at most one stays checked. A button that is not one of
    // the four leaves index at -1.
    for (int i = 0; i < 4; ++i) {
        if (m_options[i]->m_hWnd == button)
            index = i;
        else
            m_options[i]->SetUnchecked();
    }
    m_optionChosen = true;
    ChoiceButton().EnableWindow(TRUE);
    if (index < 0) {
        m_label.SetWindowText(Prompt());
        return 1;
    }
    // For example, checking the third option gives index 2, the letter "C", and a label of the
    // side's prefix followed by "C".
    m_chosenLetter = std::wstring(1, static_cast<wchar_t>(m_letters[index]));
    m_label.SetWindowText(ChoicePrefix() + m_chosenLetter);
    return 1;
}

void AnswerCardDlgBase::LockOptions()
{
    for (auto& option : m_options)
        option->m_checkedState = 2;
}

void AnswerCardDlgBase::Send(TMessageBase& message) { m_controller.Send(message); }

void AnswerCardDlgBase::OnCloseClicked()
{
    // WM_CLOSE only hides the plate through TransBackDialog::OnClose. The card is deleted later by
    // the controller's posted task, because this click is still running inside it.
    if (m_backPlate)
        m_backPlate->SendMessage(WM_CLOSE);
    CloseCard();
}

void AnswerCardDlgBase::CloseCard() { m_controller.CloseCardLater(this); }

// ---- AnswerCardStudentDlg ----

BEGIN_MESSAGE_MAP(AnswerCardStudentDlg, AnswerCardDlgBase)
ON_BN_CLICKED(IDC_CARD_SUBMIT, &AnswerCardStudentDlg::OnSubmit)
END_MESSAGE_MAP()

void AnswerCardStudentDlg::CreateActionButtons(DWORD style, const CRect& rect)
{
    m_submit.Create(L"", style, rect, this, IDC_CARD_SUBMIT);
    m_submit.LoadImages(Skin(L"AnswerQuNormal.png"), Skin(L"AnswerQuHover.png"), Skin(L"AnswerQuClick.png"),
                        Skin(L"AnswerQuDisbale.png"));
    m_submit.EnableWindow(FALSE);
}

void AnswerCardStudentDlg::CreateExtraControls()
{
    CreateLabel(m_answer, IDC_CARD_ANSWER, kAnswerRect, 31, 0x11E07F);
    m_answer.ShowWindow(SW_HIDE);
}

void AnswerCardStudentDlg::ShowPrompt() { m_label.SetWindowText(kStudentPrompt); }

void AnswerCardStudentDlg::OnSubmit()
{
    // Submit is disabled and the options locked, so one question gets one submission from this
    // card.
    m_submit.EnableWindow(FALSE);
    LockOptions();
    // For example, choosing B at question 2 sends "B" with 2. Narrow keeps each character's low
    // byte.
    AnswerCardSendAnswerMessage message(Narrow(m_chosenLetter), m_questionNumber);
    Send(message);
}

void AnswerCardStudentDlg::ShowPublishedAnswer(const std::wstring& letter)
{
    // Without a plate the published answer is not shown.
    if (!m_backPlate)
        return;
    m_backPlate->ShowCorrectAnswerBack();
    for (auto& option : m_options)
        option->ShowWindow(SW_HIDE);
    m_label.ShowWindow(SW_HIDE);
    m_submit.ShowWindow(SW_HIDE);
    m_answer.ShowWindow(SW_SHOW);
    m_answer.SetWindowText(letter);
    Invalidate();
}

void AnswerCardStudentDlg::ResetForNextQuestion()
{
    AnswerCardDlgBase::ResetForNextQuestion();
    m_submit.ShowWindow(SW_SHOW);
    m_submit.EnableWindow(FALSE);
    m_answer.ShowWindow(SW_HIDE);
    m_optionChosen = false;
    m_label.SetWindowText(kStudentPrompt);
    m_chosenLetter.clear();
    Invalidate();
}

int AnswerCardStudentDlg::OnCardMessage(const char* xml, const std::string&)
{
    AnswerCardParserMessage parser(xml ? xml : "");
    std::string code;
    int identity = -1;
    // Only messages that parse with identity 0 are handled here. Anything else returns -1.
    if (parser.Parse(code, identity) != 0 || identity != 0)
        return -1;
    if (code == "8004") {
        // An answer published for this card's question is shown. One for another question moves
        // the card to the question after it; for example, a published answer for 3 while the card
        // is at 1 moves it to 4.
        if (parser.GetQuestionNumber() == m_questionNumber)
            ShowPublishedAnswer(melno::ui::FromUtf8(parser.GetAnswer()));
        else
            m_questionNumber = parser.GetQuestionNumber() + 1;
        return 0;
    }
    if (code == "8002") {
        // Destroys this card: nothing of it may be touched afterwards.
        m_controller.DestroyStudentCard();
        // Returns at once: DestroyStudentCard has already deleted this object.
        return 0;
    }
    if (code == "8005") {
        // The card takes the question number from the message, then clears its choice, tallies and
        // label.
        m_questionNumber = parser.GetQuestionNumber();
        ResetForNextQuestion();
        return 0;
    }
    return -1;
}

// ---- AnswerCardTeacherDlg ----

BEGIN_MESSAGE_MAP(AnswerCardTeacherDlg, AnswerCardDlgBase)
ON_BN_CLICKED(IDC_CARD_PUBLISH, &AnswerCardTeacherDlg::OnPublish)
ON_BN_CLICKED(IDC_CARD_NEXT, &AnswerCardTeacherDlg::OnNext)
ON_WM_TIMER()
END_MESSAGE_MAP()

AnswerCardTeacherDlg::~AnswerCardTeacherDlg()
{
    // Sent on every destruction of a teacher's card, whether through DestroyPlates, DestroyPlate
    // or the close button's posted deletion.
    AnswerCardStopMessage stop;
    Send(stop);
}

void AnswerCardTeacherDlg::CreateActionButtons(DWORD style, const CRect& rect)
{
    m_publish.Create(L"", style, rect, this, IDC_CARD_PUBLISH);
    m_publish.LoadImages(Skin(L"PubAnswerNormal.png"), Skin(L"PubAnswerHover.png"), Skin(L"PubAnswerClick.png"),
                         Skin(L"PubAnswerDisable.png"));
    m_publish.EnableWindow(FALSE);
    // Publish and next share kActionRect, and only one of them is shown at a time: publish while
    // choosing, next after publishing.
    m_next.Create(L"", style, rect, this, IDC_CARD_NEXT);
    m_next.LoadImages(Skin(L"NextQueNormal.png"), Skin(L"NextQueHover.png"), Skin(L"PubAnswerClick.png"),
                      Skin(L"NextQueDisable.png"));
    m_next.ShowWindow(SW_HIDE);
}

void AnswerCardTeacherDlg::CreateExtraControls()
{
    for (int i = 0; i < 4; ++i)
        CreateLabel(m_tallies[i], IDC_CARD_TALLY_A + i, kTallyRects[i], 13, 0x58A4B9);
    // The tallies are written every kTallyPeriodMs by OnTimer, not on each answer.
    SetTimer(kTallyTimer, kTallyPeriodMs);
    AnswerCardStartMessage start;
    Send(start);
}

void AnswerCardTeacherDlg::ShowPrompt() { m_label.SetWindowText(kTeacherPrompt); }

void AnswerCardTeacherDlg::OnPublish()
{
    // Publishing locks the options, so the published letter matches the label until the next
    // question.
    m_publish.ShowWindow(SW_HIDE);
    m_next.ShowWindow(SW_SHOW);
    m_next.EnableWindow(TRUE);
    LockOptions();
    AnswerCardPubAnswerMessage message(Narrow(m_chosenLetter), m_questionNumber);
    Send(message);
}

void AnswerCardTeacherDlg::OnNext()
{
    // The number is raised before sending, so the next message and the following answers both
    // carry the new question number.
    ++m_questionNumber;
    AnswerCardNextQueMessage message;
    message.QueSeqence = m_questionNumber;
    Send(message);
    ResetForNextQuestion();
    // Restarting the timer makes the first refresh of the cleared tallies come one full period
    // after the reset.
    KillTimer(kTallyTimer);
    SetTimer(kTallyTimer, kTallyPeriodMs);
    Invalidate();
}

void AnswerCardTeacherDlg::ResetForNextQuestion()
{
    AnswerCardDlgBase::ResetForNextQuestion();
    m_label.SetWindowText(kTeacherPrompt);
    m_publish.ShowWindow(SW_SHOW);
    m_publish.EnableWindow(FALSE);
    m_next.ShowWindow(SW_HIDE);
    ClearCounts();
    Invalidate();
}

void AnswerCardTeacherDlg::ClearCounts()
{
    for (AnswerScore& tally : m_tallies)
        tally.m_count = 0;
    // Clearing the senders lets each student answer the new question once.
    m_answered.clear();
}

void AnswerCardTeacherDlg::OnTimer(UINT_PTR id)
{
    // Timers other than the tally timer go to default handling.
    if (id != kTallyTimer) {
        Default();
        return;
    }
    for (AnswerScore& tally : m_tallies) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", tally.m_count);
        tally.SetWindowText(melno::ui::FromUtf8(text));
    }
}

int AnswerCardTeacherDlg::OnCardMessage(const char* xml, const std::string& sender)
{
    AnswerCardParserMessage parser(xml ? xml : "");
    std::string code;
    int identity = -1;
    // Only parsed messages with identity 1 and code 8003 for the current question are counted.
    // Answers to an older question are dropped.
    if (parser.Parse(code, identity) != 0 || identity != 1 || code != "8003" ||
        parser.GetQuestionNumber() != m_questionNumber)
        return -1;
    const std::string answer = parser.GetAnswer();
    for (int i = 0; i < 4; ++i) {
        // The answer must equal one letter exactly. For example, "C" matches i = 2 and raises the
        // third tally; "c" or "AB" matches none and returns -1.
        if (answer != std::string(1, m_letters[i]))
            continue;
        // One answer per sender and question: a client repeating its answer cannot stuff the tally.
        if (!m_answered.insert(sender).second)
            return -1;
        ++m_tallies[i].m_count;
        return 0;
    }
    return -1;
}

void AnswerCardTeacherDlg::CloseCard()
{
    // The timer is stopped before the controller forgets the card, so no refresh reaches it while
    // its deletion is pending.
    KillTimer(kTallyTimer);
    AnswerCardDlgBase::CloseCard();
}

// ---- TransBackDialog ----

BEGIN_MESSAGE_MAP(TransBackDialog, CDialog)
ON_MESSAGE(WM_CREATE, &TransBackDialog::OnCreate)
ON_WM_CLOSE()
ON_WM_PAINT()
ON_WM_SIZE()
ON_WM_MOVE()
END_MESSAGE_MAP()

TransBackDialog::TransBackDialog(AnswerCardController& controller, int kind)
    : CDialog(melno::resources::IDD_ANSWERCARD_BACK), m_controller(controller), m_kind(kind)
{
}

TransBackDialog::~TransBackDialog()
{
    // The card first: it is owned by the plate's window.
    m_card.reset();
    // The plate's window is destroyed after the card's, and only if it still exists, which it may
    // not when deletion follows window teardown.
    if (m_hWnd)
        DestroyWindow();
}

LRESULT TransBackDialog::OnCreate(WPARAM, LPARAM)
{
    // The default creation runs first. A failure there, or in creating the card, returns -1, which
    // makes Create in the controller's OpenCard fail.
    if (Default() == -1)
        return -1;
    // Kind 0 builds the teacher's card and any other kind a student's, matching the controller's 0
    // for teacher and 1 for student.
    if (m_kind == 0)
        m_card = std::make_unique<AnswerCardTeacherDlg>(m_controller);
    else
        m_card = std::make_unique<AnswerCardStudentDlg>(m_controller);
    if (!m_card->Create(melno::resources::IDD_ANSWERCARD, this)) {
        m_card.reset();
        return -1;
    }
    // Hidden until MoveTo places it: shown now, it would sit in the screen's top-left corner until
    // the display area's next placement, where a click on it reaches whatever is there once it moves.
    m_card->m_backPlate = this;
    return 0;
}

BOOL TransBackDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_skinFolder = SkinFolder();
    ModifyStyleEx(0, WS_EX_LAYERED);
    m_memoryDc.CreateCompatibleDC(nullptr);
    // The 500 x 500 memory bitmap holds the picture drawn for UpdateLayeredWindow; only its
    // top-left kCardWidth x kCardHeight part is drawn and pushed.
    m_memoryBitmap.CreateCompatibleBitmap(nullptr, 500, 500);
    m_memoryDc.SelectObject(&m_memoryBitmap);
    ShowCardBack();
    // The plate stays hidden at zero size until MoveTo places it.
    ShowWindow(SW_HIDE);
    MoveWindow(0, 0, 0, 0);
    return TRUE;
}

void TransBackDialog::OnClose() { ShowWindow(SW_HIDE); }

void TransBackDialog::SetBackImage(const std::wstring& path)
{
    m_picture.Destroy();
    m_picture.Load(path);
    // A load failure still clears the picture and pushes an empty one. Only a missing cairo
    // context skips drawing.
    cairo_t* cr = m_memoryDc.Cairo();
    if (!cr)
        return;
    // The pictures have alpha: clear what the last one left before drawing the next.
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    if (!m_picture.IsNull())
        m_picture.Draw(&m_memoryDc, CRect(0, 0, kCardWidth, kCardHeight));
    PushPicture();
}

void TransBackDialog::PushPicture()
{
    // Before the window exists there is nothing to update. The picture stays in the memory DC and
    // is pushed by MoveTo.
    if (!m_hWnd)
        return;
    CRect window;
    GetWindowRect(&window);
    POINT at{window.left, window.top};
    SIZE size{kCardWidth, kCardHeight};
    POINT source{0, 0};
    // The picture is pushed at the window's current position and card size, with per-pixel alpha
    // and constant alpha 255 from m_blend.
    UpdateLayeredWindow(m_hWnd, &at, &size, &m_memoryDc, &source, 0, &m_blend, ULW_ALPHA);
}

void TransBackDialog::ShowCardBack()
{
    m_backName = L"cardback.png";
    SetBackImage(m_skinFolder + m_backName);
}

void TransBackDialog::ShowCorrectAnswerBack()
{
    m_backName = L"CorrectAnswerBack.png";
    SetBackImage(m_skinFolder + m_backName);
}

void TransBackDialog::MoveTo(const CRect& rect)
{
    MoveWindow(rect);
    // A resized layered window starts empty: give it its picture again.
    PushPicture();
    if (m_card) {
        // The card is given the plate's rectangle, so it lies exactly over the picture, and it is
        // shown only here.
        m_card->MoveWindow(rect);
        m_card->ShowWindow(SW_SHOW);
    }
}

void TransBackDialog::CoverWithCard()
{
    // Nothing is done without a card window, or while the plate is minimised, when its rectangle
    // is not where the card should go.
    if (!m_card || !m_card->m_hWnd || IsIconic())
        return;
    CRect rect;
    GetWindowRect(&rect);
    m_card->MoveWindow(rect);
}

void TransBackDialog::OnSize(UINT, int, int) { CoverWithCard(); }

void TransBackDialog::OnMove(int, int) { CoverWithCard(); }

void TransBackDialog::OnPaint()
{
    CPaintDC dc(this);
    // Painting, moving and resizing all re-place the card over the plate, so the card follows the
    // plate wherever it goes.
    CoverWithCard();
}
