/*
 * A scrolling list of event lines drawn row by row. Each line's first character picks its type, 0
 * to 3, and with it the icon and text colour; the rest of the line is its text. addLine keeps at
 * most kLineLimit lines, dropping the oldest, and keeps the view at the bottom when it was there.
 * The vertical scroll bar's value is the top row. Clicks and navigation keys move a single current
 * row, drawn filled and framed, and a tooltip shows a line too wide for the view.
 */
#include "event_list_box.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QToolTip>

#include <algorithm>

namespace {

constexpr QRgb kTypeColours[] = {0x000000, 0xFF0000, 0x0000FF, 0x008000};
constexpr QRgb kSelectedFill = 0xD2D2D2;
constexpr int kIconSize = 16;
constexpr int kIconLeft = 2;
constexpr int kTextLeft = kIconLeft + kIconSize + 2;

// Information, error, advice, success.
constexpr QStyle::StandardPixmap kTypeIcons[] = {QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxCritical,
                                                 QStyle::SP_MessageBoxWarning, QStyle::SP_DialogApplyButton};

} // namespace

EventListBox::EventListBox(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(1);
    viewport()->setAutoFillBackground(false);
    // Drawn once here, never per row.
    for (std::size_t type = 0; type < m_icons.size(); ++type)
        m_icons[type] = style()->standardIcon(kTypeIcons[type], nullptr, this).pixmap(kIconSize, kIconSize);
}

int EventListBox::displayTypeOf(const QString &line)
{
    if (line.isEmpty())
        return 0;
    // digitValue gives -1 for a non-digit, so "2Saved" is type 2 while "Saved" or "7x" is type 0.
    const int digit = line.at(0).digitValue();
    return digit >= 0 && digit <= 3 ? digit : 0;
}

void EventListBox::addLine(const QString &line)
{
    QScrollBar *bar = verticalScrollBar();
    // The line before the new one was on screen: the view follows.
    const bool follows = bar->value() >= bar->maximum();
    // The first character is always dropped from the shown text, whether it is a digit or not.
    m_lines.push_back({displayTypeOf(line), line.mid(1)});
    int top = bar->value();
    // Past kLineLimit the oldest line goes; the top row and the current row each move up one, so
    // the same lines stay on screen, and a current row that was the dropped line becomes -1,
    // meaning no selection.
    if (m_lines.size() > static_cast<std::size_t>(kLineLimit)) {
        m_lines.pop_front();
        // The rows the user looks at keep their place on screen while they last.
        top = std::max(0, top - 1);
        if (m_current >= 0)
            --m_current;
    }
    updateScrollRange();
    bar->setValue(follows ? bar->maximum() : top);
    viewport()->update();
}

QString EventListBox::text(int row) const
{
    return row >= 0 && row < count() ? m_lines[static_cast<std::size_t>(row)].text : QString();
}

int EventListBox::displayType(int row) const
{
    return row >= 0 && row < count() ? m_lines[static_cast<std::size_t>(row)].type : 0;
}

int EventListBox::topRow() const
{
    return verticalScrollBar()->value();
}

int EventListBox::visibleRows() const
{
    return std::max(1, viewport()->height() / kRowHeight);
}

void EventListBox::setTopRow(int row)
{
    verticalScrollBar()->setValue(row);
}

void EventListBox::setCurrentRow(int row)
{
    // A row outside the list clears the selection; otherwise the view scrolls only as far as
    // needed: with top 10, 20 rows visible and row 35 chosen, the top becomes 16.
    m_current = row >= 0 && row < count() ? row : -1;
    if (m_current >= 0) {
        if (m_current < topRow())
            setTopRow(m_current);
        else if (m_current >= topRow() + visibleRows())
            setTopRow(m_current - visibleRows() + 1);
    }
    viewport()->update();
}

void EventListBox::updateScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    const int rows = visibleRows();
    // The scroll value is the top row, so its maximum leaves the last page full: 50 lines with 20
    // visible give 0 to 30.
    bar->setRange(0, std::max(0, count() - rows));
    bar->setPageStep(rows);
}

void EventListBox::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A view at the bottom stays there when the number of visible rows changes.
    const bool follows = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    updateScrollRange();
    if (follows)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void EventListBox::scrollContentsBy(int, int)
{
    // Rows are drawn from topRow, so a scroll needs only a repaint.
    viewport()->update();
}

void EventListBox::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const int width = viewport()->width();
    painter.fillRect(viewport()->rect(), Qt::white);
    const int first = topRow();
    // One row more than fits whole, so that a partly shown last row is drawn too.
    const int last = std::min(count(), first + viewport()->height() / kRowHeight + 1);
    for (int row = first; row < last; ++row)
        paintRow(painter, row, QRect(0, (row - first) * kRowHeight, width, kRowHeight));
}

void EventListBox::paintRow(QPainter &painter, int row, const QRect &rect) const
{
    const Line &line = m_lines[static_cast<std::size_t>(row)];
    const bool selected = row == m_current;
    painter.fillRect(rect, selected ? QColor::fromRgb(kSelectedFill) : QColor(Qt::white));
    painter.drawPixmap(rect.left() + kIconLeft, rect.top(), m_icons[static_cast<std::size_t>(line.type)]);
    painter.setPen(QColor::fromRgb(kTypeColours[line.type]));
    const QRect textRect = rect.adjusted(kTextLeft, 0, 0, 0);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line.text);
    if (selected) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect;
        focus.backgroundColor = QColor::fromRgb(kSelectedFill);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

int EventListBox::rowAt(int y) const
{
    // A point below the last line gives a row at or past count, which callers check.
    return topRow() + y / kRowHeight;
}

bool EventListBox::isCut(int row) const
{
    return kTextLeft + viewport()->fontMetrics().horizontalAdvance(text(row)) > viewport()->width();
}

bool EventListBox::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QAbstractScrollArea::viewportEvent(event);
    const auto *help = static_cast<QHelpEvent *>(event);
    const int row = rowAt(help->pos().y());
    if (row < count() && isCut(row))
        QToolTip::showText(help->globalPos(), text(row), viewport());
    else
        QToolTip::hideText();
    // The tooltip event is consumed here; only a row whose text runs past the view's width shows
    // its full text.
    return true;
}

void EventListBox::mousePressEvent(QMouseEvent *event)
{
    const int row = rowAt(static_cast<int>(event->position().y()));
    // A click below the last line keeps the current row.
    if (row < count())
        setCurrentRow(row);
    QAbstractScrollArea::mousePressEvent(event);
}

void EventListBox::keyPressEvent(QKeyEvent *event)
{
    const int page = visibleRows();
    // With no current row (-1), both Down and Up move to row 0.
    int row = m_current;
    switch (event->key()) {
    case Qt::Key_Up:
        row = std::max(0, row - 1);
        break;
    case Qt::Key_Down:
        row = row + 1;
        break;
    case Qt::Key_PageUp:
        row = std::max(0, row - page);
        break;
    case Qt::Key_PageDown:
        row = row + page;
        break;
    case Qt::Key_Home:
        row = 0;
        break;
    case Qt::Key_End:
        row = count() - 1;
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // Moves past either end are clamped to the first or last line.
    setCurrentRow(std::clamp(row, 0, count() - 1));
}
