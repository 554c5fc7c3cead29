/*
 * Builds a borderless message box with a header strip, a picture, a plain-text message, an
 * optional read-only details box and either OK or Yes and No, all laid out by hand at fixed pixel
 * sizes. The static routines all go through showNew, which creates the dialog without a parent and
 * then calls SetDialogType, SetButtons, setText and setDetails before ArrangeAndShow. That order
 * matters because ArrangeAndShow measures the text and reads whether the details box is visible.
 * Whatever closes the dialog emits finished, whose handler passes the result to the stored answer
 * once; withdraw clears that answer first, so nothing is called.
 */
#include "tfrm_my_msg_dialog.h"

#include "user_notices.h"
#include "window_identity.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QWindow>

#include <algorithm>

namespace {

// Height of the header strip; the main panel starts directly below it and fills the rest of the
// window.
constexpr int kHeadHeight = 25;
constexpr QPoint kPicOffset(10, 10);
constexpr int kPicSize = 32;
constexpr QPoint kInfoPos(50, 10);
constexpr QSize kButtonSize(75, 25);
// The memo sits inside this box, inset by kAdvanceInset on each side, so it is 295 by 90 pixels.
constexpr QSize kAdvanceSize(301, 96);
constexpr int kAdvanceInset = 3; // the lowered bevel and its 2-pixel border

// Header texts are indexed by dialog type 0 to 3, the same order as kPictures and the four hidden
// header labels.
struct LanguageTexts
{
    const char *headers[4]; // error, warning, information, confirm
    const char *ok;
    const char *yes;
    const char *no;
};

// Indexed by the TMsgDialogLanguage values: German is entry 0 and English is entry 1.
const LanguageTexts kTexts[] = {
    {{"Fehler", "Warnung", "Information", "Bestätigen"}, "OK", "Ja", "Nein"},
    {{"Error", "Warning", "Info", "Confirm"}, "OK", "Yes", "No"},
};

// The window's own texts, kept for a language the dialog doesn't carry.
const LanguageTexts &kFormTexts = kTexts[TfrmMyMsgDialog::mdlEnglish];

// Indexed by the type returned from knownType, so it needs one entry for each of the four types.
const QStyle::StandardPixmap kPictures[] = {
    QStyle::SP_MessageBoxCritical,
    QStyle::SP_MessageBoxWarning,
    QStyle::SP_MessageBoxInformation,
    QStyle::SP_MessageBoxQuestion,
};

// The # selectors match widgets by object name; the QPushButton rules apply to all three buttons.
const char kStyleSheet[] = R"(
#mpnlHead { border: 1px solid black;
            background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #FFFFFF, stop:1 #E0E0E0); }
#mpnlMain { border: 1px solid black; border-top: none; background: #E8E8E8; }
#mpnlAdvance { background: white; }
#memAdv { background: white; border: none; }
QPushButton { background: #E2E2E2; border: 1px solid black; }
QPushButton:focus { border: 2px solid black; }
QPushButton:pressed { background: black; color: white; }
)";

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Keeps array lookups within the four entries: any value above mdtConfirm, for example 7, is shown
// as an info dialog.
quint8 knownType(quint8 dialogType)
{
    return dialogType <= UserNotices::mdtConfirm ? dialogType : quint8(UserNotices::mdtInfo);
}

// The texts' own line breaks (CR LF, LF CR, CR or LF) each break one line.
QString withLineBreaks(const QString &text)
{
    // The two-character pairs come first among the alternatives, so "a\r\n\r\nb" becomes "a\n\nb",
    // two breaks rather than four.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n\r|\r|\n"));
    // replace works in place, so the const argument is copied first.
    QString lines = text;
    return lines.replace(breaks, QStringLiteral("\n"));
}

QLabel *newLabel(QWidget *parent, const char *name)
{
    // Every label made here, including the picture, starts as plain text; the picture later gets a
    // pixmap instead.
    auto *label = new QLabel(parent);
    setWindowIdentity(*label, name, "TLabel");
    // Texts come from peers, files and the modem: shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton *newButton(QWidget *parent, const char *name)
{
    // With autoDefault set, the button that has focus is pressed by Enter.
    auto *button = new QPushButton(parent);
    setWindowIdentity(*button, name, "TMyButton");
    button->resize(kButtonSize);
    button->setAutoDefault(true);
    return button;
}

// Dragging the header moves the borderless dialog, as a caption bar would.
class WindowDragger : public QObject
{
public:
    using QObject::QObject;

protected:
    // Always returns false, so the header and its label still receive every mouse event they
    // filter.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget)
            return false;
        QWidget *window = widget->window();
        if (event->type() == QEvent::MouseButtonPress) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() != Qt::LeftButton)
                return false;
            // The cursor's offset from the window's top-left corner, which keeps the same point
            // under the cursor while following.
            m_grab = mouse->globalPosition().toPoint() - window->pos();
            // The window system moves it where it can; else we follow the mouse.
            m_following = !(window->windowHandle() && window->windowHandle()->startSystemMove());
        } else if (event->type() == QEvent::MouseMove && m_following) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // The window moves only while the left button is held, so a stray move after the
            // button is released does nothing.
            if (mouse->buttons() & Qt::LeftButton)
                window->move(mouse->globalPosition().toPoint() - m_grab);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            // Any button release ends manual following until the next left press.
            m_following = false;
        }
        return false;
    }

private:
    QPoint m_grab;
    bool m_following = false;
};

// Returns the first top-level widget named frmMain, or null when there is none.
QWidget *mainWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    const auto found = std::find_if(windows.begin(), windows.end(),
                                    [](const QWidget *w) { return w->objectName() == QLatin1String("frmMain"); });
    return found == windows.end() ? nullptr : *found;
}

} // namespace

// The window has no frame and stays on top, so the header drag takes the place of a caption bar.
TfrmMyMsgDialog::TfrmMyMsgDialog(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setWindowIdentity(*this, "frmMyMsgDialog", "TfrmMyMsgDialog");
    // The dialog deletes itself once it closes, so callers must not keep the returned pointer past
    // that point.
    setAttribute(Qt::WA_DeleteOnClose);
    // This is only the default; showNew sets the modality it is given.
    setWindowModality(Qt::ApplicationModal);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    setStyleSheet(QString::fromLatin1(kStyleSheet));
    buildControls();
    // The answer is handed over once, whatever closed the dialog.
    connect(this, &QDialog::finished, this, [this](int result) {
        // exchange empties m_answer before the call, so the answer runs at most once even if
        // finished fires again.
        if (Answer answer = std::exchange(m_answer, nullptr))
            answer(result);
    });
}

void TfrmMyMsgDialog::buildControls()
{
    mpnlHead = new QFrame(this);
    setWindowIdentity(*mpnlHead, "mpnlHead", "TMyPanel");
    mlblHead = newLabel(mpnlHead, "mlblHead");
    setWindowIdentity(*mlblHead, "mlblHead", "TMyLabel");
    mlblHead->move(5, 5);
    mlblHead->setFont(QFont(QStringLiteral("MS Sans Serif"), 10, QFont::Bold));
    mlblHead->setAttribute(Qt::WA_TranslucentBackground);
    // One filter serves both the panel and its label, so pressing on the header text also drags
    // the window.
    auto *dragger = new WindowDragger(this);
    mpnlHead->installEventFilter(dragger);
    mlblHead->installEventFilter(dragger);

    mpnlMain = new QFrame(this);
    setWindowIdentity(*mpnlMain, "mpnlMain", "TMyPanel");

    imgPic = newLabel(mpnlMain, "imgPic");
    setWindowIdentity(*imgPic, "imgPic", "TImage");
    imgPic->setGeometry(QRect(kPicOffset, QSize(kPicSize, kPicSize)));

    lblInfo = newLabel(mpnlMain, "lblInfo");
    lblInfo->move(kInfoPos);
    lblInfo->setFont(QFont(QStringLiteral("Arial"), 10));
    lblInfo->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    lblInfo->setWordWrap(false);

    // The details box is a child of the main panel and stays hidden until setDetails shows it.
    mpnlAdvance = new QFrame(mpnlMain);
    setWindowIdentity(*mpnlAdvance, "mpnlAdvance", "TMyPanel");
    mpnlAdvance->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    mpnlAdvance->resize(kAdvanceSize);
    memAdv = new QPlainTextEdit(mpnlAdvance);
    setWindowIdentity(*memAdv, "memAdv", "TMemo");
    memAdv->setReadOnly(true);
    memAdv->setFrameShape(QFrame::NoFrame);
    memAdv->setFocusPolicy(Qt::ClickFocus);
    memAdv->viewport()->setCursor(Qt::ArrowCursor);
    memAdv->setGeometry(kAdvanceInset, kAdvanceInset, kAdvanceSize.width() - 2 * kAdvanceInset,
                        kAdvanceSize.height() - 2 * kAdvanceInset);
    mpnlAdvance->hide();

    mbtnOk = newButton(mpnlMain, "mbtnOk");
    mbtnYes = newButton(mpnlMain, "mbtnYes");
    mbtnNo = newButton(mpnlMain, "mbtnNo");
    // done emits finished, which hands the result to the answer through the constructor's handler.
    connect(mbtnOk, &QPushButton::clicked, this, [this] { done(UserNotices::mrOk); });
    connect(mbtnYes, &QPushButton::clicked, this, [this] { done(UserNotices::mrYes); });
    connect(mbtnNo, &QPushButton::clicked, this, [this] { done(UserNotices::mrNo); });

    // These four labels are never shown; they only hold each type's header text, which
    // SetDialogType copies into mlblHead.
    lblHeadError = newLabel(this, "lblHeadError");
    lblHeadWarning = newLabel(this, "lblHeadWarning");
    lblHeadInfo = newLabel(this, "lblHeadInfo");
    lblHeadConfirm = newLabel(this, "lblHeadConfirm");
    QLabel *heads[] = {lblHeadError, lblHeadWarning, lblHeadInfo, lblHeadConfirm};
    for (int i = 0; i < 4; ++i) {
        heads[i]->setText(text(kFormTexts.headers[i]));
        heads[i]->hide();
    }
    // Until applyLanguage runs, the buttons carry the English texts.
    mbtnOk->setText(text(kFormTexts.ok));
    mbtnYes->setText(text(kFormTexts.yes));
    mbtnNo->setText(text(kFormTexts.no));
}

void TfrmMyMsgDialog::applyLanguage()
{
    // Any other language value keeps the texts last set, which start as the English ones from
    // buildControls.
    if (MsgDialogLanguage != mdlGerman && MsgDialogLanguage != mdlEnglish)
        return;
    const LanguageTexts &texts = kTexts[MsgDialogLanguage];
    QLabel *heads[] = {lblHeadError, lblHeadWarning, lblHeadInfo, lblHeadConfirm};
    for (int i = 0; i < 4; ++i)
        heads[i]->setText(text(texts.headers[i]));
    mbtnOk->setText(text(texts.ok));
    mbtnYes->setText(text(texts.yes));
    mbtnNo->setText(text(texts.no));
}

void TfrmMyMsgDialog::SetDialogType(quint8 dialogType)
{
    // The clamped type is used for both the picture and the header, so an unknown type gets the
    // info look.
    m_dialogType = knownType(dialogType);
    imgPic->setPixmap(style()->standardIcon(kPictures[m_dialogType]).pixmap(kPicSize, kPicSize));
    // The language is applied before the header text is read, so the header follows the current
    // MsgDialogLanguage.
    applyLanguage();
    const QLabel *heads[] = {lblHeadError, lblHeadWarning, lblHeadInfo, lblHeadConfirm};
    mlblHead->setText(heads[m_dialogType]->text());
    // adjustSize fits the label's width to the new header text.
    mlblHead->adjustSize();
}

void TfrmMyMsgDialog::SetButtons(quint8 dialogType)
{
    // Only the confirm type gives Yes and No; every other value, including an unknown one, gives
    // OK alone.
    const bool question = dialogType == UserNotices::mdtConfirm;
    mbtnOk->setVisible(!question);
    mbtnYes->setVisible(question);
    mbtnNo->setVisible(question);
    // Enter or Space answers OK or Yes.
    (question ? mbtnYes : mbtnOk)->setFocus();
}

void TfrmMyMsgDialog::setText(const QString &text)
{
    lblInfo->setText(withLineBreaks(text));
}

void TfrmMyMsgDialog::setDetails(const QString &details, bool shown)
{
    memAdv->setPlainText(details);
    mpnlAdvance->setVisible(shown);
}

// Worked example with text 200 by 16 and no details: h = 32, d = 0, width = 50 + 10 + 200 = 260,
// height = 25 + 30 + 32 + 0 + 25 = 112, and the buttons sit at y = 52 in the main panel.
void TfrmMyMsgDialog::ArrangeAndShow()
{
    // An empty text still takes one line.
    QSize info = lblInfo->sizeHint();
    // The font's line height is a floor, so even an empty message reserves one line.
    info.setHeight(std::max(info.height(), lblInfo->fontMetrics().height()));
    lblInfo->resize(info);

    // isHidden is used because the dialog is not shown yet; isVisible would be false for every
    // child at this point.
    const bool details = !mpnlAdvance->isHidden();
    // The first row is as tall as the picture or the text, whichever is taller.
    const int h = std::max(kPicSize, info.height());
    const int d = details ? kAdvanceSize.height() + kPicOffset.y() : 0;
    // This is wide enough for Yes and No with their margins: 2×75 + 2×10 + 10 = 180.
    const int minWidth = 2 * kButtonSize.width() + 2 * kPicOffset.x() + 10;
    int width = kInfoPos.x() + kPicOffset.x() + info.width();
    // The details box keeps its margin on both sides.
    if (details)
        width = std::max(width, kAdvanceSize.width() + 2 * kPicOffset.x());
    width = std::max(width, minWidth);
    const int height = kHeadHeight + 3 * kPicOffset.y() + h + d + kButtonSize.height();

    resize(width, height);
    mpnlHead->setGeometry(0, 0, width, kHeadHeight);
    mpnlMain->setGeometry(0, kHeadHeight, width, height - kHeadHeight);
    // Measured inside the main panel: below the top margin, the picture or text row, the gap and
    // the details box if there is one.
    const int buttonTop = 2 * kPicOffset.y() + h + d;
    // OK is centred; Yes ends 5 pixels left of centre and No starts 5 pixels right of it, leaving
    // a 10-pixel gap.
    mbtnOk->move(width / 2 - kButtonSize.width() / 2, buttonTop);
    mbtnYes->move(width / 2 - kButtonSize.width() - 5, buttonTop);
    mbtnNo->move(width / 2 + 5, buttonTop);
    mpnlAdvance->move(kPicOffset.x(), 2 * kPicOffset.y() + h);

    // With neither a main window nor a screen, the centre stays at (0, 0).
    QPoint centre;
    if (const QWidget *main = mainWindow())
        centre = main->frameGeometry().center();
    else if (const QScreen *screen = QGuiApplication::primaryScreen())
        centre = screen->availableGeometry().center();
    move(centre - QPoint(width / 2, height / 2));
    show();
    activateWindow();
}

// Esc and window close give mrEsc rather than QDialog's Rejected, so callers see a UserNotices
// result.
void TfrmMyMsgDialog::reject()
{
    done(UserNotices::mrEsc);
}

// The answer is cleared before reject, so the finished handler finds nothing to call.
void TfrmMyMsgDialog::withdraw()
{
    m_answer = nullptr;
    reject();
}

// The answer is stored before anything can close the dialog, and ArrangeAndShow comes last because
// it sizes the window from the texts and details already set.
TfrmMyMsgDialog *TfrmMyMsgDialog::showNew(quint8 pictureType, quint8 buttonType, const QString &text,
                                          std::optional<QString> details, Answer answer,
                                          Qt::WindowModality modality)
{
    auto *dialog = new TfrmMyMsgDialog();
    dialog->setWindowModality(modality);
    dialog->m_answer = std::move(answer);
    dialog->SetDialogType(pictureType);
    dialog->SetButtons(buttonType);
    dialog->setText(text);
    // Without details, the box gets an empty text and stays hidden.
    dialog->setDetails(details.value_or(QString()), details.has_value());
    dialog->ArrangeAndShow();
    return dialog;
}

TfrmMyMsgDialog *TfrmMyMsgDialog::MyShowError(const QString &text)
{
    return showNew(UserNotices::mdtError, UserNotices::mdtError, text, std::nullopt, nullptr);
}

TfrmMyMsgDialog *TfrmMyMsgDialog::MyShowInfo(const QString &text)
{
    return showNew(UserNotices::mdtInfo, UserNotices::mdtInfo, text, std::nullopt, nullptr);
}

TfrmMyMsgDialog *TfrmMyMsgDialog::MyShowInfoDetails(const QString &text, const QString &details)
{
    return showNew(UserNotices::mdtInfo, UserNotices::mdtInfo, text, details, nullptr);
}

TfrmMyMsgDialog *TfrmMyMsgDialog::MyShowConfirm(const QString &text, Answer answer)
{
    // The question uses the confirm picture and header.
    return MyShowConfirmType(text, UserNotices::mdtConfirm, std::move(answer));
}

// The picture and header follow dialogType, but the buttons are always Yes and No.
TfrmMyMsgDialog *TfrmMyMsgDialog::MyShowConfirmType(const QString &text, quint8 dialogType, Answer answer)
{
    return showNew(dialogType, UserNotices::mdtConfirm, text, std::nullopt, std::move(answer));
}

TfrmMyMsgDialog *TfrmMyMsgDialog::MyShowErrorAside(const QString &text, const QString &details)
{
    // Empty details leave the box hidden; NonModal lets the other windows go on taking input.
    return showNew(UserNotices::mdtError, UserNotices::mdtError, text,
                   details.isEmpty() ? std::nullopt : std::optional(details), nullptr, Qt::NonModal);
}

TfrmMyMsgDialog *TfrmMyMsgDialog::MyShowNotice(quint8 dialogType, const QString &text, const QString &details)
{
    // A question's look with OK only would leave no answer to give: notices are never questions.
    const quint8 type = dialogType == UserNotices::mdtConfirm ? quint8(UserNotices::mdtInfo) : dialogType;
    // One type sets both the look and the buttons, so error, warning and info all get OK alone.
    return showNew(type, type, text, details.isEmpty() ? std::nullopt : std::optional(details), nullptr);
}
