/*
 * Runs the main dialog around the hall. The constructor fills in the playback start and stop when
 * the options leave them empty. OnInitDialog starts playback, makes the hall hidden as a child,
 * fits it over the client area and only then sets the title. Each resize fits the hall again.
 * OnDestroy stops playback before the hall's window is destroyed.
 */
#include "shell/hall/CCorvaneDlg.h"

#include "av/liveplay/LivePlay.h"
#include "resources/ResourceIds.h"
#include "runtime/Log.h"
#include "ui/core/Kit.h"

BEGIN_MESSAGE_MAP(CCorvaneDlg, CDialogEx)
ON_WM_SIZE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CCorvaneDlg::CCorvaneDlg(MainDialogOptions options)
    : CDialogEx(melno::resources::IDD_MAIN)
    , m_hall(options.hall)
    , m_icon(melno::ui::LoadIcon(melno::resources::IDR_MAINFRAME))
    , m_options(std::move(options))
{
    // Calling an empty std::function throws std::bad_function_call, so both hooks get the
    // library's own calls as defaults, and OnInitDialog and OnDestroy can call them without
    // checks.
    if (!m_options.startPlayback)
        m_options.startPlayback = [] { initffmpeg(); };
    if (!m_options.stopPlayback)
        m_options.stopPlayback = [] { closeffmepg(); };
}

BOOL CCorvaneDlg::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    // Modal windows made without a parent disable this one while they run.
    melno::ui::Kit::SetMainWindow(m_hWnd);
    SetIcon(m_icon, TRUE);
    SetIcon(m_icon, FALSE);
    m_options.startPlayback();
    MoveWindow(0, 0, kWidth, kHeight, TRUE);
    // The hall's whole start-up runs here, before this window has its title.
    m_hall.Create(melno::resources::IDD_HALL, this);
    m_hall.ShowWindow(SW_HIDE);
    // The hall is sized after MoveWindow has set the dialog's own size, so it covers the whole
    // client area.
    FitHall();
    CenterWindow();
    // Other instances find the running program by this title.
    SetWindowText(kMainWindowTitle);
    return TRUE;
}

BOOL CCorvaneDlg::PreTranslateMessage(MSG* msg)
{
    if (IsEndKey(*msg))
        return TRUE;
    return CDialogEx::PreTranslateMessage(msg);
}

void CCorvaneDlg::FitHall()
{
    // Before the hall's window exists, or while the dialog is minimised, there is no client area
    // to fill, so nothing moves.
    if (!m_hall.m_hWnd || IsIconic())
        return;
    CRect client;
    GetClientRect(&client);
    m_hall.MoveWindow(client, TRUE);
    m_hall.ShowWindow(SW_SHOW);
}

void CCorvaneDlg::OnSize(UINT, int, int)
{
    Default();
    FitHall();
}

void CCorvaneDlg::OnDestroy()
{
    // Playback stops first; the hall's window is destroyed only after the default destroy
    // handling.
    m_options.stopPlayback();
    LOG_INFO("Main", "the live-stream playback library is closed");
    Default();
    if (m_hall.m_hWnd)
        m_hall.DestroyWindow();
}
