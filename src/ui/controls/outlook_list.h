#pragma once

#include "list_display.h"

#include <QList>
#include <QStringList>
#include <QTreeWidget>

#include <functional>

// One of the main window's item lists: a narrow unnamed column 0, then one
// column per item value (value k in column k + 1). Items keep their values;
// what a column shows and how an item looks is given by the owner.
class OutlookList : public QTreeWidget
{
    Q_OBJECT

public:
    struct Column
    {
        QString caption;
        int width = 0; // 0: the rest
        Qt::Alignment alignment = Qt::AlignLeft;
        // Narrower than its width, as far as the last column needs the room
        // to show its caption and values whole.
        bool givesRoom = false;
    };
    using ValueText = std::function<QString(int value, const QString &text)>;
    using ItemLook = std::function<ListItemLook(const QStringList &values)>;

    OutlookList(const char *name, const QList<Column> &columns, QWidget *parent = nullptr);

    void setValueText(ValueText valueText) { m_valueText = std::move(valueText); }
    void setItemLook(ItemLook itemLook) { m_itemLook = std::move(itemLook); }

    // Replaces all items; nothing is selected afterwards.
    void setRows(const QList<QStringList> &rows);
    int count() const { return topLevelItemCount(); }
    QStringList values(int index) const;
    void setValues(int index, const QStringList &values);
    // Selects the item and scrolls it into view; -1 or out of range selects nothing.
    void selectIndex(int index);
    int selectedIndex() const;
    // The index of the item at a point of the viewport, -1 for none.
    int itemIndexAt(const QPoint &viewportPos) const;

signals:
    void aolItemClick(int index);
    void aolItemDblClick(int index);
    void aolItemRightClick(int index, const QPoint &globalPos);
    void mouseMoved();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showItem(QTreeWidgetItem &item, const QStringList &values) const;
    // The column that gives room gets its width back or gives what the last
    // column needs of it.
    void fitColumns();

    QList<Column> m_columns;
    ValueText m_valueText;
    ItemLook m_itemLook;
};
