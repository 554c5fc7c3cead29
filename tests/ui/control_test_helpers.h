/*
 * Small helpers for widget tests: printing colours in gtest messages, grabbing how a widget
 * paints, reading pixels, sending enter and leave events, and finding or deleting open message
 * boxes.
 */
#pragma once

#include <QApplication>
#include <QColor>
#include <QEnterEvent>
#include <QEvent>
#include <QImage>
#include <QMessageBox>
#include <QWidget>

#include <ostream>

// gtest finds this by argument lookup, so a failed colour comparison prints the colour's name
// instead of raw bytes.
inline void PrintTo(const QColor &color, std::ostream *os)
{
    *os << color.name().toStdString();
}

// The widget as it paints itself.
inline QImage shot(QWidget &widget)
{
    return widget.grab().toImage();
}

inline QColor pixelAt(const QImage &image, int x, int y)
{
    // The pixel is converted to the RGB spec because QColor equality also compares the spec; this
    // lets it match colours built by rgb.
    return QColor(image.pixel(x, y)).toRgb();
}

inline QColor rgb(int r, int g, int b)
{
    return QColor(r, g, b);
}

inline void sendEnter(QWidget &widget)
{
    // The local and scene positions are (1,1), and the global one is mapped from the widget. The
    // event then looks like the pointer has just entered at the top-left corner.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), widget.mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(&widget, &enter);
}

inline void sendLeave(QWidget &widget)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&widget, &leave);
}

// Message boxes that are open now; closes and deletes them when asked.
inline QList<QMessageBox *> openMessageBoxes()
{
    QList<QMessageBox *> boxes;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            boxes << box;
    }
    return boxes;
}

inline void closeMessageBoxes()
{
    // Only visible boxes are found, so hidden ones are not deleted.
    for (QMessageBox *box : openMessageBoxes())
        delete box;
}
