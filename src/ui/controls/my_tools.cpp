/*
 * Holds the painting helpers of the own controls: palette colours, brightness shifts, two-tone
 * fills, 3D and plain frames, a span-based flood fill, caption line layout, BMP saving and the
 * minimum-size check for control pictures. The two-tone fills split at an absolute coordinate, so
 * they halve a rectangle only when it starts at 0. Both floodFill overloads feed one template that
 * asks a colour callback for each pixel, and tiledPixel serves that callback for pictures. The
 * size check opens a non-modal box and returns at once.
 */
#include "my_tools.h"

#include "whole_file.h"

#include <QApplication>
#include <QBuffer>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <vector>

QColor buttonFaceColor()
{
    return QApplication::palette().color(QPalette::Button);
}

QColor windowTextColor()
{
    return QApplication::palette().color(QPalette::WindowText);
}

QColor windowColor()
{
    return QApplication::palette().color(QPalette::Base);
}

QColor ChangeColorBrightness(bool lighten, const QColor &color, int amount)
{
    // Example: darkening (200, 10, 50) by 30 gives (170, 0, 20); an amount of 300 counts as 255.
    // Alpha is not carried over.
    const int step = std::clamp(amount, 0, 255) * (lighten ? 1 : -1);
    const auto moved = [step](int channel) { return std::clamp(channel + step, 0, 255); };
    return QColor(moved(color.red()), moved(color.green()), moved(color.blue()));
}

void FillRectSplitH(QPainter &painter, const QRect &rect, const QColor &color1, const QColor &color2)
{
    const int right = rect.x() + rect.width(); // exclusive
    // Example: x 0 and width 100 split at 50, giving 0..49 and 50..99. With x 60 and width 30, 90
    // / 2 = 45 is raised to 60, so all of it takes colour 2.
    const int split = std::clamp(right / 2, rect.x(), right);
    painter.fillRect(QRect(rect.x(), rect.y(), split - rect.x(), rect.height()), color1);
    painter.fillRect(QRect(split, rect.y(), right - split, rect.height()), color2);
}

void FillRectSplitV(QPainter &painter, const QRect &rect, const QColor &color1, const QColor &color2)
{
    const int bottom = rect.y() + rect.height(); // exclusive
    const int split = std::clamp(bottom / 2, rect.y(), bottom);
    painter.fillRect(QRect(rect.x(), rect.y(), rect.width(), split - rect.y()), color1);
    painter.fillRect(QRect(rect.x(), split, rect.width(), bottom - split), color2);
}

bool SaveControlToBitmapFile(QWidget &control, const QString &fileName)
{
    // grab renders the widget as it shows now; a null result ends the chain below before anything
    // is written.
    const QImage picture = control.grab().toImage();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Made in memory, then written whole: a full disk leaves no picture cut short.
    return !picture.isNull() && picture.save(&buffer, "BMP") && WholeFile::write(fileName, bytes).inPlace();
}

bool acceptControlBitmap(QWidget &control, const QImage &picture)
{
    // An empty picture passes so a setter can clear its picture; otherwise both sides must reach 8
    // pixels, so 8 x 7 is refused.
    if (picture.isNull() || (picture.width() >= 8 && picture.height() >= 8))
        return true;
    // Not modal: the setter returns at once, the user reads the box when he likes.
    auto *box = new QMessageBox(QMessageBox::Information, QApplication::applicationDisplayName(),
                                control.objectName() + QLatin1String(kSmallBitmapText), QMessageBox::Ok,
                                control.window());
    // The box deletes itself when closed and is parented to the control's window.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
    return false;
}

void frame3D(QPainter &painter, QRect &rect, const QColor &top, const QColor &bottom, int width)
{
    // Example ring for (0,0) to (9,4): the left column x 0, y 0..4 and the top row x 0..8 take
    // top. The right column x 9, y 0..3 and the bottom row x 0..9 take bottom. Bottom is drawn
    // last and so owns (0,4), and (9,0) is bottom's because the top row stops short of it. The
    // loop ends early once the rectangle has shrunk to nothing.
    for (int i = 0; i < width && rect.width() > 0 && rect.height() > 0; ++i) {
        const int l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
        painter.fillRect(l, t, 1, b - t + 1, top);
        painter.fillRect(l, t, r - l, 1, top);
        painter.fillRect(r, t, 1, b - t, bottom);
        painter.fillRect(l, b, r - l + 1, 1, bottom);
        rect.adjust(1, 1, -1, -1);
    }
}

void frameRect(QPainter &painter, const QRect &rect, const QColor &color)
{
    // An empty rectangle draws nothing; otherwise four 1-pixel strips cover its edge, each corner
    // twice.
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    painter.fillRect(rect.left(), rect.top(), rect.width(), 1, color);
    painter.fillRect(rect.left(), rect.bottom(), rect.width(), 1, color);
    painter.fillRect(rect.left(), rect.top(), 1, rect.height(), color);
    painter.fillRect(rect.right(), rect.top(), 1, rect.height(), color);
}

namespace {

// Span by span: a panel's interior is a few hundred rows of one span each,
// filled whenever a face is made (a window's first painting holds several).
template<typename ColorAt>
void fillArea(QImage &image, QPoint seed, const ColorAt &colorAt)
{
    if (!image.rect().contains(seed))
        return;
    // Only 32-bit formats can be read and written as QRgb through the row pointer below; other
    // formats are converted, which replaces the image.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_ARGB32);
    // As QImage::pixel and setPixel take them: an RGB32 pixel is opaque.
    const QRgb opaque = image.format() == QImage::Format_RGB32 ? 0xFF000000u : 0u;
    const int w = image.width(), h = image.height();
    uchar *const bits = image.bits(); // detached once, not for every line
    const qsizetype stride = image.bytesPerLine();
    const auto row = [bits, stride](int y) { return reinterpret_cast<QRgb *>(bits + y * stride); };
    // For RGB32 the alpha byte is forced to FF both when comparing and when writing, so pixels
    // that differ only there still count as the target colour.
    const QRgb target = row(seed.y())[seed.x()] | opaque;
    // Filled pixels are not taken again, even when their new colour is the old one.
    std::vector<quint8> done(size_t(w) * size_t(h), 0);
    const auto fillable = [&](const QRgb *line, int x, int y) {
        return !done[size_t(y) * size_t(w) + size_t(x)] && (line[x] | opaque) == target;
    };
    // Works a stack of seeds. Each popped seed is skipped if it is already done or not the target
    // colour. Otherwise it grows into the widest fillable span of its row, is painted, and leaves
    // seeds on the rows above and below.
    std::vector<QPoint> seeds{seed};
    while (!seeds.empty()) {
        const QPoint p = seeds.back();
        seeds.pop_back();
        QRgb *line = row(p.y());
        if (!fillable(line, p.x(), p.y()))
            continue;
        int left = p.x(), right = p.x();
        while (left > 0 && fillable(line, left - 1, p.y()))
            --left;
        while (right < w - 1 && fillable(line, right + 1, p.y()))
            ++right;
        quint8 *doneLine = &done[size_t(p.y()) * size_t(w)];
        for (int x = left; x <= right; ++x) {
            doneLine[x] = 1;
            line[x] = colorAt(x, p.y()) | opaque;
        }
        // One seed for each run of the area above and below the span.
        for (const int y : {p.y() - 1, p.y() + 1}) {
            if (y < 0 || y >= h)
                continue;
            const QRgb *next = row(y);
            bool inRun = false;
            // Example: span x 3..8 whose next row is fillable at 3..4 and 7..8 pushes (3, y) and
            // (7, y); each seed grows past the span's ends when its own row allows.
            for (int x = left; x <= right; ++x) {
                const bool fill = fillable(next, x, y);
                if (fill && !inRun)
                    seeds.push_back({x, y});
                inRun = fill;
            }
        }
    }
}

} // namespace

void floodFill(QImage &image, QPoint seed, const std::function<QRgb(int x, int y)> &colorAt)
{
    // Both overloads share one template; this one calls the colour function for every filled
    // pixel.
    fillArea(image, seed, colorAt);
}

void floodFill(QImage &image, QPoint seed, QRgb color)
{
    fillArea(image, seed, [color](int, int) { return color; });
}

QRgb tiledPixel(const QImage &tile, int x, int y)
{
    // Example: in an 8 x 8 tile, (19, 5) reads the tile's pixel (3, 5).
    return tile.pixel(x % tile.width(), y % tile.height());
}

void drawCaptionLines(QPainter &painter, const QString &caption, int height,
                      const std::function<int(int lineWidth)> &lineLeft, QPoint shift)
{
    const QFontMetrics metrics(painter.font());
    const QStringList lines = caption.split(QLatin1Char('\n'));
    // Example: height 40 and two lines of height 15: y starts at 20 - 15 = 5, so the line tops are
    // 5 and 20; each baseline is its top plus the ascent.
    int y = height / 2 - int(lines.size()) * metrics.height() / 2;
    for (const QString &line : lines) {
        painter.drawText(QPoint(lineLeft(metrics.horizontalAdvance(line)), y + metrics.ascent()) + shift, line);
        y += metrics.height();
    }
}
