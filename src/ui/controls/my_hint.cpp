/*
 * An application-wide event filter that shows every tooltip in a TMyHintWindow while its TMyHint
 * is active. One TMyHint at a time is the style, held in a guarded global pointer. Activating
 * another hides the previous style's tip and takes over, and the filter of a style not in use
 * passes every event on. A tooltip event shows the widget's tip; leaving the tip's owner, a click,
 * a key, the wheel or window deactivation hides it.
 */
#include "my_hint.h"

#include "my_hint_window.h"
#include "my_tools.h"
#include "show_hint.h"

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

namespace {

// The style in use; the application's tips look like it.
QPointer<TMyHint> g_myHintStyle;

} // namespace

TMyHint::TMyHint(QObject *parent)
    : QObject(parent)
    , m_fontColor(windowTextColor())
{
    auto *owner = qobject_cast<QWidget *>(parent);
    m_font = owner ? owner->font() : QApplication::font();
}

TMyHint::~TMyHint()
{
    // Removes the filter and gives up the global style before the object goes.
    setActive(false);
}

TMyHint *TMyHint::MyHintStyle()
{
    return g_myHintStyle.data();
}

TMyHintWindow &TMyHint::hintWindow()
{
    if (!m_window)
        m_window = std::make_unique<TMyHintWindow>(*this);
    return *m_window;
}

void TMyHint::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (active) {
        // The earlier style keeps its filter but stops acting, because its eventFilter checks
        // g_myHintStyle.
        if (TMyHint *previous = g_myHintStyle.data(); previous && previous != this)
            previous->hideTip();
        g_myHintStyle = this;
        qApp->installEventFilter(this);
        return;
    }
    qApp->removeEventFilter(this);
    hideTip();
    // Only the style in use gives the tips back to the platform.
    if (g_myHintStyle == this)
        g_myHintStyle = nullptr;
}

void TMyHint::hideTip()
{
    if (m_window)
        m_window->hide();
    m_tipOwner = nullptr;
}

bool TMyHint::showTipFor(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    // A control whose hint display is off shows no tip.
    if (!widget || widget->toolTip().isEmpty() || !ShowHint(*widget)) {
        hideTip();
        return false; // item views and the like show their own tips
    }
    // Called only for QEvent::ToolTip, which Qt sends as a QHelpEvent.
    const auto *help = static_cast<QHelpEvent *>(event);
    // Hides any platform tip so that two tips never show at once.
    QToolTip::hideText();
    m_tipOwner = widget;
    hintWindow().showHint(widget->toolTip(), help->globalPos());
    return true;
}

bool TMyHint::eventFilter(QObject *watched, QEvent *event)
{
    if (g_myHintStyle != this)
        return false;
    switch (event->type()) {
    case QEvent::ToolTip:
        // Returning true takes the event, so Qt shows no tip of its own.
        return showTipFor(watched, event);
    case QEvent::Leave:
        if (watched == m_tipOwner)
            hideTip();
        break;
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::WindowDeactivate:
        hideTip();
        break;
    default:
        break;
    }
    return false;
}
