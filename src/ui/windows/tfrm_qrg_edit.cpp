/*
 * Builds a frameless dialog that edits one frequency-list entry, and converts its frequency
 * between MHz values, the compact text form and the CSV lines callers read after OK. The
 * constructor places every field at a fixed row and records each field's label in m_rowLabels, so
 * the three layout methods can show or hide a field and its label together. showModal opens the
 * dialog without blocking and passes it to the answer on finished. done runs asedtQrgExit first,
 * so a value typed in kHz is already in MHz when any GetInputAs... method reads it.
 */
#include "tfrm_qrg_edit.h"

#include "ansi_codec.h"
#include "field_lines.h"
#include "form_centring.h"
#include "modem_kinds.h"
#include "my_button.h"
#include "my_label.h"
#include "my_panel.h"
#include "qrg_text.h"
#include "window_identity.h"

#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>

namespace {

// Fixed pixel geometry: every field row sits at rowTop(row), and the buttons are placed from the
// right edge of kClientSize.
constexpr QSize kClientSize(300, 189);
constexpr int kHeadHeight = 24;
constexpr int kLabelLeft = 10;
constexpr int kFieldLeft = 90;
constexpr int kFieldWidth = 200;
constexpr int kFieldHeight = 21;
constexpr int kFirstRowTop = 34;
constexpr int kRowPitch = 28;
constexpr QSize kSwitchSize(36, 18);
constexpr QSize kButtonSize(85, 24);
constexpr int kButtonTop = 155;

// The frequency field's range is in MHz. Six decimals give 1 Hz resolution, and one arrow step of
// 0.001 MHz is 1 kHz.
constexpr double kMinMhz = 0.1;
constexpr double kMaxMhz = 30000;
constexpr int kQrgDecimals = 6;
constexpr double kQrgStep = 0.001;
constexpr double kQrgPageStep = 0.1;
constexpr double kInitialMhz = 1.0;

// Row 0 starts at 34 px, and row 3 (the frequency) at 34 + 3 * 28 = 118 px.
int rowTop(int row)
{
    return kFirstRowTop + row * kRowPitch;
}

// The float spin edit: "." and "," both type the decimal separator of its
// locale, and the page keys step by 0.1 MHz.
class QrgSpinEdit : public QDoubleSpinBox
{
public:
    using QDoubleSpinBox::QDoubleSpinBox;

protected:
    // Both separator keys are rewritten into a new event that carries the locale's own separator
    // as its text and key. Typing "." in a comma locale, or "," in a period locale, therefore
    // still enters a valid decimal point. The original event takes over the acceptance of the
    // rewritten one.
    void keyPressEvent(QKeyEvent *event) override
    {
        const QString text = event->text();
        if (text == QLatin1String(".") || text == QLatin1String(",")) {
            const QString separator = locale().decimalPoint();
            QKeyEvent typed(event->type(), separator == QLatin1String(",") ? Qt::Key_Comma : Qt::Key_Period,
                            event->modifiers(), separator, event->isAutoRepeat(), event->count());
            QDoubleSpinBox::keyPressEvent(&typed);
            event->setAccepted(typed.isAccepted());
            return;
        }
        if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
            const int pages = event->key() == Qt::Key_PageUp ? 1 : -1;
            // With singleStep 0.001 and page step 0.1, qRound(0.1 / 0.001) = 100 steps, so PageUp
            // adds 0.1 MHz. Rounding guards against a quotient such as 99.999… becoming 99 steps.
            stepBy(pages * qRound(kQrgPageStep / singleStep()));
            event->accept();
            return;
        }
        QDoubleSpinBox::keyPressEvent(event);
    }
};

} // namespace

// kind is held by reference, so the ModemKind must outlive the dialog. mainWindow is held through
// QPointer and may vanish.
TfrmQrgEdit::TfrmQrgEdit(const ModemKind &kind, QWidget *mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::FramelessWindowHint)
    , m_kind(kind)
    , m_mainWindow(mainWindow)
{
    setWindowIdentity(*this, "frmQrgEdit", "TfrmQrgEdit");
    setWindowTitle(QStringLiteral("TOVmail - frequency edit"));
    setFixedSize(kClientSize);
    buildHeader();

    // The OnAir row uses a latching button instead of a line edit. Because newEdit only builds
    // line edits, this row registers its label in m_rowLabels by hand.
    lblOnAir = new QLabel(QStringLiteral("OnAir"), this);
    setWindowIdentity(*lblOnAir, "lblOnAir", "TLabel");
    lblOnAir->move(kLabelLeft, rowTop(0) + 2);
    mbtnOnAir = new TMyButton(this);
    setWindowIdentity(*mbtnOnAir, "mbtnOnAir", "TMyButton");
    mbtnOnAir->setChecker(true);
    SetLatchLook(*mbtnOnAir, QColor(0x00, 0xC0, 0x00));
    mbtnOnAir->setGeometry(QRect(QPoint(kFieldLeft, rowTop(0)), kSwitchSize));
    m_rowLabels.insert(mbtnOnAir, lblOnAir);

    aedtCall = newEdit("aedtCall", "lblCall", QStringLiteral("Callsign"), 0);
    // Calls are typed in capitals.
    connect(aedtCall, &QLineEdit::textChanged, this, [this](const QString &text) {
        const QString capitals = text.toUpper();
        if (capitals == text)
            return;
        const int cursor = aedtCall->cursorPosition();
        aedtCall->setText(capitals);
        aedtCall->setCursorPosition(cursor);
    });
    aedtName = newEdit("aedtName", "lblName", QStringLiteral("Name"), 1);
    aedtRem = newEdit("aedtRem", "lblRem", QStringLiteral("Remark"), 2);

    asedtQrg = new QrgSpinEdit(this);
    setWindowIdentity(*asedtQrg, "asedtQrg", "TAdvSpinEdit");
    asedtQrg->setDecimals(kQrgDecimals);
    asedtQrg->setRange(kMinMhz, kMaxMhz);
    asedtQrg->setSingleStep(kQrgStep);
    asedtQrg->setValue(kInitialMhz);
    // With keyboard tracking off, the value does not follow each keystroke. asedtQrgExit therefore
    // calls interpretText before reading it.
    asedtQrg->setKeyboardTracking(false);
    asedtQrg->setGeometry(kFieldLeft, rowTop(3), kFieldWidth / 2, kFieldHeight);
    auto *lblQrg = new QLabel(QStringLiteral("Frequency"), this);
    setWindowIdentity(*lblQrg, "lblQrg", "TLabel");
    lblQrg->move(kLabelLeft, rowTop(3) + 2);
    m_rowLabels.insert(asedtQrg, lblQrg);
    connect(asedtQrg, &QAbstractSpinBox::editingFinished, this, &TfrmQrgEdit::asedtQrgExit);

    mbtnCancel = new TMyButton(this);
    setWindowIdentity(*mbtnCancel, "mbtnCancel", "TMyButton");
    mbtnCancel->setCaption(QStringLiteral("Cancel"));
    // Cancel's x is 300 - 2 * (85 + 10) = 110, and OK's x is 300 - 85 - 10 = 205, so OK stands
    // rightmost.
    mbtnCancel->setGeometry(QRect(QPoint(kClientSize.width() - 2 * (kButtonSize.width() + 10), kButtonTop),
                                  kButtonSize));
    // Cancel and the header's X both reject, so every close path ends in done().
    connect(mbtnCancel, &TMyButton::OnClick, this, &QDialog::reject);
    mbtnOk = new TMyButton(this);
    setWindowIdentity(*mbtnOk, "mbtnOk", "TMyButton");
    mbtnOk->setCaption(QStringLiteral("OK"));
    mbtnOk->setGeometry(QRect(QPoint(kClientSize.width() - kButtonSize.width() - 10, kButtonTop), kButtonSize));
    connect(mbtnOk, &TMyButton::OnClick, this, &QDialog::accept);
}

// The dialog has no frame, so this panel provides the title and the X button. Its labels use
// setMove(true) like the panel itself.
void TfrmQrgEdit::buildHeader()
{
    mpnlHead = new TMyPanel(this);
    setWindowIdentity(*mpnlHead, "mpnlHead", "TMyPanel");
    mpnlHead->setGeometry(0, 0, kClientSize.width(), kHeadHeight);
    mpnlHead->setMove(true);
    auto *lblHeadTov = new TMyLabel(mpnlHead);
    setWindowIdentity(*lblHeadTov, "lblHeadTov", "TMyLabel");
    lblHeadTov->setText(QStringLiteral("TOV"));
    lblHeadTov->setFont(QFont(QStringLiteral("Arial"), 10, QFont::Bold));
    lblHeadTov->setMove(true);
    lblHeadTov->move(6, 4);
    auto *lblHeadMail = new TMyLabel(mpnlHead);
    setWindowIdentity(*lblHeadMail, "lblHeadMail", "TMyLabel");
    lblHeadMail->setText(QStringLiteral("mail - frequency edit"));
    lblHeadMail->setFont(QFont(QStringLiteral("Arial"), 10));
    lblHeadMail->setMove(true);
    lblHeadMail->adjustSize();
    // The second label starts where the first label's text ends, so "TOV" and the rest read as one
    // title.
    lblHeadMail->move(lblHeadTov->x() + lblHeadTov->sizeHint().width(), 4);
    mbtnClose = new TMyButton(mpnlHead);
    setWindowIdentity(*mbtnClose, "mbtnClose", "TMyButton");
    mbtnClose->setCaption(QStringLiteral("X"));
    mbtnClose->setTabStop(false);
    // The X button is 20 x 20 px at x = 300 - 24 + 2 = 278, leaving a 2 px margin inside the 24 px
    // header.
    mbtnClose->setGeometry(kClientSize.width() - kHeadHeight + 2, 2, kHeadHeight - 4, kHeadHeight - 4);
    connect(mbtnClose, &TMyButton::OnClick, this, &QDialog::reject);
}

// Creates a full-width line edit at the row's top and its caption label 2 px lower at the left,
// then registers the pair for showRow.
QLineEdit *TfrmQrgEdit::newEdit(const char *name, const char *labelName, const QString &caption, int row)
{
    auto *edit = new QLineEdit(this);
    setWindowIdentity(*edit, name, "TAdvEdit");
    edit->setGeometry(kFieldLeft, rowTop(row), kFieldWidth, kFieldHeight);
    auto *label = new QLabel(caption, this);
    setWindowIdentity(*label, labelName, "TLabel");
    label->move(kLabelLeft, rowTop(row) + 2);
    m_rowLabels.insert(edit, label);
    return edit;
}

// WA_DeleteOnClose makes the dialog free itself after closing, so callers must not keep the
// pointer beyond the answer. An empty answer is allowed and is skipped.
void TfrmQrgEdit::showModal(Answer answer)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    connect(this, &QDialog::finished, this, [this, answer = std::move(answer)](int result) {
        if (answer)
            answer(*this, result == QDialog::Accepted);
    });
    // open() returns at once, unlike exec(); the result arrives only through finished.
    open();
}

// --- layouts ---

void TfrmQrgEdit::showRow(QWidget &field, bool shown)
{
    // A field with no registered label makes value() return nullptr, so only the field itself is
    // toggled.
    field.setVisible(shown);
    if (QLabel *label = m_rowLabels.value(&field))
        label->setVisible(shown);
}

void TfrmQrgEdit::moveQrgToRemarkEdge()
{
    asedtQrg->move(aedtRem->x(), asedtQrg->y());
}

// The scan layout shows exactly the fields GetInputAsScanQrgCsv reads: the frequency, the on-air
// switch and the remark.
void TfrmQrgEdit::SetQrgScanLayout()
{
    showRow(*mbtnOnAir, true);
    showRow(*aedtCall, false);
    showRow(*aedtName, false);
    showRow(*aedtRem, true);
    showRow(*asedtQrg, true);
    moveQrgToRemarkEdge();
    asedtQrg->setFocus();
}

// The station layout shows exactly what GetInputAsStnCsv reads: the call, the name and the remark.
void TfrmQrgEdit::SetStnLayout()
{
    showRow(*mbtnOnAir, false);
    showRow(*aedtCall, true);
    showRow(*aedtName, true);
    showRow(*aedtRem, true);
    showRow(*asedtQrg, false);
}

// Only the frequency is shown, matching the single field of GetInputAsStnQrgCsv.
void TfrmQrgEdit::SetQrgStnLayout()
{
    showRow(*mbtnOnAir, false);
    showRow(*aedtCall, false);
    showRow(*aedtName, false);
    showRow(*aedtRem, false);
    showRow(*asedtQrg, true);
    moveQrgToRemarkEdge();
    asedtQrg->setFocus();
}

// --- fields ---

void TfrmQrgEdit::setOnAir(bool onAir)
{
    // The on-air state is the latching button's down state; onAir reads it back from the same
    // place.
    mbtnOnAir->setDown(onAir);
}

bool TfrmQrgEdit::onAir() const
{
    return mbtnOnAir->Down();
}

void TfrmQrgEdit::setCall(const QString &call)
{
    aedtCall->setText(call);
}

void TfrmQrgEdit::setStationName(const QString &name)
{
    aedtName->setText(name);
}

void TfrmQrgEdit::setRemark(const QString &remark)
{
    aedtRem->setText(remark);
}

void TfrmQrgEdit::setQrg(double mhz)
{
    asedtQrg->setValue(mhz);
}

double TfrmQrgEdit::qrg() const
{
    return asedtQrg->value();
}

// --- reactions ---

void TfrmQrgEdit::FormShow()
{
    // The dialog is centred only while the main window still exists, because the QPointer becomes
    // null once that window is destroyed. The call's length limit is reapplied from the modem kind
    // on every show.
    if (m_mainWindow)
        CenterFormOnForm(*m_mainWindow, *this);
    aedtCall->setMaxLength(m_kind.callFieldLength);
}

void TfrmQrgEdit::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example a restore. FormShow runs
    // only when the program itself shows the window.
    if (!event->spontaneous())
        FormShow();
}

void TfrmQrgEdit::asedtQrgExit()
{
    // Example: typing 14070, which is inside the 0.1–30000 range, becomes 14.07 MHz, while typing
    // 25 stays 25 MHz.
    asedtQrg->interpretText();
    const double typed = asedtQrg->value();
    if (typed > kMaxMhzAsTyped)
        asedtQrg->setValue(typed / 1000);
}

void TfrmQrgEdit::done(int result)
{
    // Every close path, Cancel included, runs the kHz conversion, so the answer always sees MHz.
    asedtQrgExit();
    QDialog::done(result);
}

// --- results ---

QString TfrmQrgEdit::FloatQrgAsStr(double mhz)
{
    // "00.000000" in a fixed notation, then the separator (third character)
    // dropped. The form holds frequencies below 100 MHz; the kHz rule keeps
    // the field below 30.
    QString text = QString::number(mhz, 'f', kQrgDecimals);
    // Example: 7.04 gives "7.040000"; the dot is at index 1, so one "0" is prepended to make
    // "07.040000", and removing index 2 leaves "07040000". 14.07 gives "14070000".
    const qsizetype integerDigits = text.indexOf(QLatin1Char('.'));
    if (integerDigits < 2)
        text.prepend(QString(2 - integerDigits, QLatin1Char('0')));
    text.remove(2, 1);
    return text;
}

QString TfrmQrgEdit::GetFloatQrgAsStr() const
{
    return FloatQrgAsStr(asedtQrg->value());
}

double TfrmQrgEdit::GetStrQrgAsFloat(const QString &text)
{
    // The text is converted to the 8-bit encoding before StrToQrg parses it.
    return StrToQrg(AnsiCodec::fromUnicode(text));
}

QString TfrmQrgEdit::GetInputAsScanQrgCsv() const
{
    QString line;
    AddCsvField(GetFloatQrgAsStr(), line);
    AddCsvField(onAir() ? QStringLiteral("1") : QStringLiteral("0"), line);
    AddCsvField(aedtRem->text(), line);
    return line;
}

QString TfrmQrgEdit::GetInputAsStnCsv() const
{
    QString line;
    // Only the call is trimmed; the name and remark are written exactly as typed.
    AddCsvField(aedtCall->text().trimmed(), line);
    AddCsvField(aedtName->text(), line);
    AddCsvField(aedtRem->text(), line);
    AddCsvField(QString(), line);
    return line;
}

QString TfrmQrgEdit::GetInputAsStnQrgCsv() const
{
    QString line;
    AddCsvField(GetFloatQrgAsStr(), line);
    return line;
}
