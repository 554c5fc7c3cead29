/*
 * Shows rows of strings in a flat QTreeWidget whose column 0 is a narrow lead column with no
 * caption; the k-th Column is tree column k + 1. showItem keeps each row's raw values on column 0
 * under kValuesRole, so values returns them unchanged. The cells take their text from the optional
 * m_valueText and their colour and weight from m_itemLook. After rows change and on resize,
 * fitColumns sizes the first column marked givesRoom so the last column shows whole. Mouse
 * handlers turn clicks into signals carrying the row index, or -1 for none.
 */
#include "outlook_list.h"

#include <QHeaderView>
#include <QMouseEvent>

#include <algorithm>

namespace {

constexpr int kValuesRole = Qt::UserRole + 1;
constexpr int kNarrowColumnWidth = 8;
// A column that gives room keeps at least this much.
constexpr int kLeastColumnWidth = 40;

} // namespace

OutlookList::OutlookList(const char *name, const QList<Column> &columns, QWidget *parent)
    : QTreeWidget(parent)
    , m_columns(columns)
{
    setObjectName(QString::fromLatin1(name));
    setProperty("spkClass", QStringLiteral("TAdvOutlookList"));
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setMouseTracking(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    QStringList captions{QString()};
    for (const Column &column : columns)
        captions << column.caption;
    setHeaderLabels(captions);
    header()->setStretchLastSection(true);
    header()->setMinimumSectionSize(kNarrowColumnWidth);
    setColumnWidth(0, kNarrowColumnWidth);
    for (int k = 0; k < columns.size(); ++k) {
        // A Column width of 0 or less keeps the default width.
        if (columns[k].width > 0)
            setColumnWidth(k + 1, columns[k].width);
        headerItem()->setTextAlignment(k + 1, columns[k].alignment | Qt::AlignVCenter);
    }
}

void OutlookList::showItem(QTreeWidgetItem &item, const QStringList &values) const
{
    item.setData(0, kValuesRole, values);
    const ListItemLook look = m_itemLook ? m_itemLook(values) : ListItemLook{};
    QFont font = this->font();
    font.setBold(look.bold);
    for (int k = 0; k < m_columns.size(); ++k) {
        // Missing values show as empty; values beyond the columns are stored but not shown.
        const QString value = values.value(k);
        item.setText(k + 1, m_valueText ? m_valueText(k, value) : value);
        item.setTextAlignment(k + 1, m_columns[k].alignment | Qt::AlignVCenter);
        item.setForeground(k + 1, QColor::fromRgb(look.rgb));
        item.setFont(k + 1, font);
    }
}

void OutlookList::setRows(const QList<QStringList> &rows)
{
    // Updates are off while the list is rebuilt, and the columns are fitted once at the end.
    setUpdatesEnabled(false);
    clear();
    for (const QStringList &values : rows) {
        auto *item = new QTreeWidgetItem(this);
        showItem(*item, values);
    }
    fitColumns();
    setUpdatesEnabled(true);
}

QStringList OutlookList::values(int index) const
{
    const QTreeWidgetItem *item = topLevelItem(index);
    return item ? item->data(0, kValuesRole).toStringList() : QStringList();
}

void OutlookList::setValues(int index, const QStringList &values)
{
    if (QTreeWidgetItem *item = topLevelItem(index)) {
        showItem(*item, values);
        fitColumns();
    }
}

void OutlookList::fitColumns()
{
    const auto giver = std::find_if(m_columns.cbegin(), m_columns.cend(), [](const Column &c) { return c.givesRoom; });
    if (giver == m_columns.cend())
        return;
    const int giving = int(giver - m_columns.cbegin()) + 1;
    const int last = columnCount() - 1;
    // The caption and the widest value of the last column, whole.
    const int needed = std::max(header()->sectionSizeHint(last), sizeHintForColumn(last));
    int taken = 0;
    for (int column = 0; column < last; ++column) {
        if (column != giving)
            taken += columnWidth(column);
    }
    // Example: viewport 500, other columns 108 and a last column needing 120 leave room 272,
    // capped at the giver's width, say 200. At viewport 200 the room is -28, and the giver keeps
    // 40.
    const int room = viewport()->width() - taken - needed;
    setColumnWidth(giving, std::clamp(room, kLeastColumnWidth, std::max(kLeastColumnWidth, giver->width)));
    // The last column stretches from there over what is left.
    setColumnWidth(last, needed);
}

void OutlookList::resizeEvent(QResizeEvent *event)
{
    QTreeWidget::resizeEvent(event);
    fitColumns();
}

void OutlookList::selectIndex(int index)
{
    QTreeWidgetItem *item = topLevelItem(index);
    // An index with no row sets no current item and clears the selection.
    setCurrentItem(item);
    if (item)
        scrollToItem(item);
    else
        clearSelection();
}

int OutlookList::selectedIndex() const
{
    const QList<QTreeWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? -1 : indexOfTopLevelItem(selected.first());
}

int OutlookList::itemIndexAt(const QPoint &viewportPos) const
{
    QTreeWidgetItem *item = itemAt(viewportPos);
    return item ? indexOfTopLevelItem(item) : -1;
}

void OutlookList::mousePressEvent(QMouseEvent *event)
{
    // The base class runs first, so selection has changed before the signals go out. A right click
    // selects its row and is reported even off any row, with -1.
    QTreeWidget::mousePressEvent(event);
    const int index = itemIndexAt(event->position().toPoint());
    if (event->button() == Qt::RightButton) {
        if (index >= 0)
            selectIndex(index);
        emit aolItemRightClick(index, event->globalPosition().toPoint());
    } else if (event->button() == Qt::LeftButton && index >= 0) {
        emit aolItemClick(index);
    }
}

void OutlookList::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTreeWidget::mouseDoubleClickEvent(event);
    const int index = itemIndexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index >= 0)
        emit aolItemDblClick(index);
}

void OutlookList::mouseMoveEvent(QMouseEvent *event)
{
    QTreeWidget::mouseMoveEvent(event);
    // The mouse tracking set in the constructor makes this fire on moves without a pressed button
    // too.
    emit mouseMoved();
}
