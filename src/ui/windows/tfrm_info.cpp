#include "tfrm_info.h"

#include "html_font_sizes.h"
#include "my_panel.h"
#include "program_version.h"
#include "settings.h"
#include "window_identity.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr QSize kWindowSize(298, 179);
constexpr QRect kLogoRect(93, 10, 113, 62);
constexpr QRect kVersionRect(6, 78, 286, 83);

QStringList versionHtml()
{
    return {
        QStringLiteral("<P align=\"center\">"),
        QStringLiteral("<FONT  size=\"8\" face=\"Arial\">Version ") + TExeInfo::FileVersion() + QStringLiteral("<BR>"),
        QStringLiteral("<BR>"),
        QStringLiteral("<FONT  size=\"10\" face=\"Arial\"><B><I>High Speed HF-Email System</I></B></FONT><BR>"),
        QStringLiteral("<BR>"),
        QStringLiteral("<BR>"),
        QStringLiteral("<FONT  size=\"8\" face=\"Arial\">E-mail by radio, wherever you are</FONT><BR>"),
        QStringLiteral("</P>"),
    };
}


// The product logo: the program's name over a wave.
QPixmap drawLogo(QSize size)
{
    QPixmap logo(size);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath wave;
    wave.moveTo(4, size.height() - 12);
    for (int x = 4; x <= size.width() - 4; x += 12)
        wave.quadTo(x + 3, size.height() - (x / 12 % 2 ? 4 : 20), x + 6, size.height() - 12);
    painter.setPen(QPen(QColor(0x1F, 0x5F, 0xA8), 2));
    painter.drawPath(wave);

    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    // As large as the logo's width takes it.
    for (int pixels = 26; pixels > 8; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).horizontalAdvance(QStringLiteral("TOVmail")) <= size.width() - 4)
            break;
    }
    painter.setFont(font);
    painter.setPen(QColor(0x10, 0x30, 0x70));
    painter.drawText(QRect(0, 2, size.width(), 34), Qt::AlignCenter, QStringLiteral("TOVmail"));
    return logo;
}

} // namespace

TfrmInfo::TfrmInfo(const Settings &settings, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_settings(settings)
{
    setWindowIdentity(*this, "frmInfo", "TfrmInfo");
    setWindowTitle(QStringLiteral("About TOVmail"));
    setFixedSize(kWindowSize);
    setCursor(Qt::PointingHandCursor);
    buildControls();
    // Filled now too, so that whoever places the window before it shows
    // places it at the size its lines give it.
    FormShow();

    // Both timers run from the window's creation: the splash time counts from start.
    m_timer1.setObjectName(QStringLiteral("Timer1"));
    m_timer1.setInterval(kSplashMs);
    m_timer1.setTimerType(Qt::PreciseTimer);
    connect(&m_timer1, &QTimer::timeout, this, &TfrmInfo::Timer1Timer);
    m_timer2.setObjectName(QStringLiteral("Timer2"));
    m_timer2.setInterval(kFadeStepMs);
    connect(&m_timer2, &QTimer::timeout, this, &TfrmInfo::Timer2Timer);
    m_timer1.start();
    m_timer2.start();
}

void TfrmInfo::buildControls()
{
    MyPanel2 = new TMyPanel(this);
    setWindowIdentity(*MyPanel2, "MyPanel2", "TMyPanel");
    MyPanel2->setGeometry(rect());
    MyPanel2->setColor(Qt::white);
    MyPanel2->setColor2(QColor(0xEF, 0xEF, 0xEF));
    MyPanel2->setColor3DLight(Qt::white);
    MyPanel2->setColor3DDark(Qt::white);
    MyPanel2->setColorFill(Qt::white);
    MyPanel2->setRoundRect(true);
    MyPanel2->setGlowPaint(true);
    MyPanel2->setPaintBorder({bpTop, bpBottom, bpLeft, bpRight});

    Image1 = new QLabel(MyPanel2);
    setWindowIdentity(*Image1, "Image1", "TImage");
    Image1->setGeometry(kLogoRect);
    Image1->setPixmap(drawLogo(kLogoRect.size()));

    hlblVerInf = new QLabel(MyPanel2);
    setWindowIdentity(*hlblVerInf, "hlblVerInf", "THTMLabel");
    hlblVerInf->setGeometry(kVersionRect);
    hlblVerInf->setTextFormat(Qt::RichText);
    // The empty lines between the texts take the label's own font: the
    // small one, so that all lines fit the label.
    QFont small(QStringLiteral("Arial"));
    small.setPointSize(8);
    hlblVerInf->setFont(small);
    hlblVerInf->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    hlblVerInf->setAttribute(Qt::WA_TranslucentBackground);

    AdvReflectionLabel1 = new QLabel(QStringLiteral("TOVmail"), MyPanel2);
    setWindowIdentity(*AdvReflectionLabel1, "AdvReflectionLabel1", "TAdvReflectionLabel");
    AdvReflectionLabel1->hide();

    // A click on any part is the window's click.
    for (QWidget *part : {static_cast<QWidget *>(MyPanel2), static_cast<QWidget *>(Image1),
                          static_cast<QWidget *>(hlblVerInf), static_cast<QWidget *>(AdvReflectionLabel1)})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TfrmInfo::setAlphaBlendValue(int value)
{
    m_alphaBlendValue = qBound(0, value, 255);
    setWindowOpacity(m_alphaBlendValue / 255.0);
}

void TfrmInfo::ShowAbout()
{
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
}

void TfrmInfo::FormShow()
{
    m_htmlText = versionHtml();
    hlblVerInf->setText(ProgramHtmlForQt(m_htmlText.join(QString())));
    fitToLines();
}

// The window's size holds the lines in most font sets; where "Arial" comes
// out taller, the label and the window grow by what the lines need.
void TfrmInfo::fitToLines()
{
    const int extra = std::max(0, hlblVerInf->heightForWidth(kVersionRect.width()) - kVersionRect.height());
    hlblVerInf->setGeometry(kVersionRect.adjusted(0, 0, 0, extra));
    setFixedSize(kWindowSize.grownBy(QMargins(0, 0, 0, extra)));
    MyPanel2->setGeometry(rect());
}

void TfrmInfo::Timer1Timer()
{
    close();
    m_timer1.stop();
    m_timer2.stop();
}

void TfrmInfo::Timer2Timer()
{
    if (m_settings.bolDebugOn())
        close();
    if (m_alphaBlendValue < kAlphaTop)
        setAlphaBlendValue(m_alphaBlendValue + kAlphaStep);
    if (isVisible())
        raise();
}

void TfrmInfo::AdvReflectionLabel1Click()
{
    // During the splash a click does nothing.
    if (!m_timer1.isActive())
        close();
}

void TfrmInfo::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfrmInfo::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        AdvReflectionLabel1Click();
    QWidget::mouseReleaseEvent(event);
}
