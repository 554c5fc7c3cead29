#include "show_hint.h"

#include <QEvent>
#include <QObject>
#include <QVariant>
#include <QWidget>

namespace {

constexpr const char *kShowHintProperty = "ShowHint";

// Swallows the tooltip request of every control whose hint display is off.
class HintBlocker : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip)
            return false;
        const QVariant on = watched->property(kShowHintProperty);
        return on.isValid() && !on.toBool();
    }
};

HintBlocker &hintBlocker()
{
    static HintBlocker blocker;
    return blocker;
}

} // namespace

void SetShowHint(QWidget &widget, bool on)
{
    widget.setProperty(kShowHintProperty, on);
    // Installing twice only moves the filter to the front.
    widget.installEventFilter(&hintBlocker());
}

bool ShowHint(const QWidget &widget)
{
    const QVariant on = widget.property(kShowHintProperty);
    return !on.isValid() || on.toBool();
}
