#pragma once

#include "glow_state.h"
#include "link_status.h"
#include "station_status.h"
#include "status_display.h"

#include <QColor>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <optional>

class QLabel;
struct ModemKind;
class TMyPanel;
class TMyProgressBar;

// The status area's panels: the status picture, the modem's state panels,
// counters, the radio line, the transfer progress and the mailbox lines. It
// draws the station's status it is given (show) and nothing else, as its
// StatusDisplay works it out; the main window places it in the status area
// beside its buttons.
class StatusPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 336;
    static constexpr int kHeight = 148;
    static constexpr int kPictureSize = 82;
    static constexpr int kPictureCount = 6; // imglKdxStatus
    static constexpr int kPictureStopped = 1;
    static constexpr int kHideMainProBarMs = 3000;
    // The shown panel draws a status at once, and what comes within this
    // time after a draw together at its end: the newest status, once.
    static constexpr int kDrawIntervalMs = 100;
    static constexpr const char *kKdxTypHint = "Modem type";
    static constexpr const char *kMyLevelHint = "Top protocol level of this station";
    // The panels right of the status picture.
    static constexpr int kRight = kPictureSize + 8;
    static constexpr int kRightWidth = kWidth - kRight - 4;

    explicit StatusPanel(QWidget *parent = nullptr);

    StatusDisplay &display() { return m_display; }

    // Clears the status image and draws picture `index` of imglKdxStatus
    // (0 identified, 1 stopped, 2 KDX, 3 KDX PR, 4 KDX level 4, 5 TNC);
    // another index leaves it empty.
    void SetStatusPicture(int index);
    // The picture of the link as it stands: the stopped modem until a modem
    // is identified, then its kind's (the level-4 KDX its own).
    static int StatusPictureOf(const LinkStatus &status);
    // Takes a station status: drawn at once, or, within kDrawIntervalMs
    // after the last draw while the panel is shown, held and drawn at the
    // interval's end together with any that follow (a block's start or end
    // is drawn at once). Draws the picture and the labels of the modem, the
    // running or stopped display, the expert panels, the transfer's progress
    // bar, then the whole refresh.
    void show(const StationStatus &status);
    // What the modem kind shows: the level panel's hint, and the direction
    // and speed-level panels only for a kind that reports them.
    void showModemKind(const ModemKind &kind);
    // Colours an own panel or progress bar; any other control stays as it is.
    static void SetGlowColor(QWidget *control, TGlowState state) { ::SetGlowColor(control, state); }
    // The expert switch: the fast-poll panel, the transmit-buffer bar and the
    // three watchdog counters.
    void showExpertPanels(bool shown);

    // The main progress bar: prepared for a transfer of `maximum` bytes (red
    // while sending, green while receiving), reset at the session's start,
    // hidden 3 s after a transfer by timHideMainProBar.
    void PrepareMainProgress(qint64 maximum, bool sending);
    void ResetMainProgress();
    void RestartHideMainProBar() { m_timHideMainProBar.start(); }
    QTimer &timHideMainProBar() { return m_timHideMainProBar; }

    // The picture `index` of imglKdxStatus.
    static QImage StatusPicture(int index);

    // The debug labels lblStatus, lblLinkStatus, lblCmdCount, lblDataChnCount
    // on one strip; the main window moves it onto its debug panel.
    QWidget *debugLabels() const { return m_debugLabels; }

    QLabel *imgKdxStatus = nullptr;
    QLabel *lblKdxTyp = nullptr;
    QLabel *lblMyLevel = nullptr;
    QLabel *lblSta = nullptr;
    TMyPanel *mpnlTraffic = nullptr;
    TMyPanel *mpnlSend = nullptr;
    TMyPanel *mpnlPL = nullptr;
    TMyPanel *mpnlSL = nullptr;
    TMyPanel *mpnlQrgOffset = nullptr;
    TMyProgressBar *mpbarQrgOffsettM = nullptr;
    TMyProgressBar *mpbarQrgOffsettP = nullptr;
    TMyPanel *mpnlKdxInfo = nullptr;
    QLabel *lblMyCall = nullptr;
    QLabel *lblByteTxCount = nullptr;
    QLabel *lblByteRxCount = nullptr;
    TMyPanel *mpnlKdxFP = nullptr;
    TMyProgressBar *mpbKdxTxBuf = nullptr;
    TMyPanel *mpnlKdxReq = nullptr;
    TMyPanel *mpnlPcReq = nullptr;
    TMyPanel *mpnlPcWd = nullptr;
    TMyPanel *mpnlQrg = nullptr;
    TMyProgressBar *mpbMain = nullptr;
    QLabel *lblMsgOut = nullptr;
    QLabel *lblMsgIn = nullptr;
    QLabel *lblStatus = nullptr;
    QLabel *lblLinkStatus = nullptr;
    QLabel *lblCmdCount = nullptr;
    QLabel *lblDataChnCount = nullptr;

signals:
    // The colour of the changeover button mbtnChov of the debug panel.
    void changeoverColorChanged(const QColor &color);

private:
    TMyPanel *addPanel(QWidget *parent, const char *name, const QRect &place, const QString &caption);
    TMyProgressBar *addBar(QWidget *parent, const char *name, const QRect &place, int maximum);
    QLabel *addLabel(QWidget *parent, const char *name, const QRect &place);
    void buildStatePanels();
    void buildInfoPanel();
    void buildDebugLabels();
    void draw(const StationStatus &status);
    void drawHeld();
    void showModem(const LinkStatus &status);
    void showTransfer(const TransferStatus &before, const TransferStatus &now);
    void applyUpdate(const StatusUpdate &update);
    void applyOffset(const OffsetLook &offset);
    void hideMainProgress();

    StatusDisplay m_display;
    QWidget *m_debugLabels = nullptr;
    QTimer m_timHideMainProBar;
    QTimer m_drawInterval;
    std::optional<StationStatus> m_held;
    QColor m_changeoverColor;
    int m_picture = kPictureStopped;
};
