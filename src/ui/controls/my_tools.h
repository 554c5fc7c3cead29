#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>
#include <QtGlobal>

#include <functional>
#include <initializer_list>

class QPainter;

// Shared types and painting helpers of the own controls.

// The sides on which an own panel draws a black border line.
enum TDMyBorder : quint8 { bpTop, bpBottom, bpLeft, bpRight };

// A set of TDMyBorder, one bit each in the order of the enumeration.
class TMyBorder
{
public:
    constexpr TMyBorder() = default;
    constexpr TMyBorder(std::initializer_list<TDMyBorder> sides)
    {
        for (TDMyBorder side : sides)
            m_bits = quint8(m_bits | bit(side));
    }
    constexpr bool contains(TDMyBorder side) const { return (m_bits & bit(side)) != 0; }
    constexpr bool isEmpty() const { return m_bits == 0; }
    constexpr quint8 bits() const { return m_bits; }
    constexpr bool operator==(const TMyBorder &other) const = default;

private:
    static constexpr quint8 bit(TDMyBorder side) { return quint8(1u << side); }
    quint8 m_bits = 0;
};

// Property setters: stores the value and repaints the control when it
// changed; whether it did.
template<typename T, typename V> bool repaintOnChange(QWidget &control, T &field, const V &value)
{
    if (field == T(value))
        return false;
    field = T(value);
    control.update();
    return true;
}

// Adds the amount (0 to 255) to each of red, green and blue, or subtracts it
// from each, every one held within 0..255; the result is an opaque colour.
QColor ChangeColorBrightness(bool lighten, const QColor &color, int amount);

// Fills the rectangle in two colours, split at half its exclusive right
// (H: colour 1 on the left) or bottom (V: colour 1 on top) coordinate: the
// middle for a control's own rectangle, which starts at 0.
void FillRectSplitH(QPainter &painter, const QRect &rect, const QColor &color1, const QColor &color2);
void FillRectSplitV(QPainter &painter, const QRect &rect, const QColor &color1, const QColor &color2);

// Paints the control, as it shows now, into a picture of its size and saves
// that as a BMP file; false when nothing could be painted or saved.
bool SaveControlToBitmapFile(QWidget &control, const QString &fileName);

// The controls' "no colour": an invalid QColor.
inline bool isColor(const QColor &color) { return color.isValid(); }

// The platform's button face and window text colours.
QColor buttonFaceColor();
QColor windowTextColor();
QColor windowColor();

// The text of the message that refuses a too small picture, after the
// control's name.
inline constexpr const char *kSmallBitmapText = ">>> Bitmap muss mindestens 8x8 Pixel sein!";

// Pictures for backgrounds and bars are at least 8 x 8 pixels; a smaller one
// is refused with a message box naming the control. Answers whether the
// picture may be taken (an empty picture may: it clears).
bool acceptControlBitmap(QWidget &control, const QImage &picture);

// A 3D frame `width` pixels wide on the rectangle (right and bottom
// exclusive): `top` on the left column and top row, `bottom` on the right
// column and bottom row (which own the two far corners). Narrows the
// rectangle by the width.
void frame3D(QPainter &painter, QRect &rect, const QColor &top, const QColor &bottom, int width);

// A 1-pixel frame on the rectangle's edge.
void frameRect(QPainter &painter, const QRect &rect, const QColor &color);

// Draws a caption with the painter's font and pen, one line per LF (a
// translated caption breaks its lines so): the block vertically centred in a
// control of this height, each line at the left that lineLeft gives for its
// width, all moved by shift.
void drawCaptionLines(QPainter &painter, const QString &caption, int height,
                      const std::function<int(int lineWidth)> &lineLeft, QPoint shift = {});

// Fills the 4-connected area of the seed pixel's colour that holds the seed;
// `colorAt` gives each filled pixel's new colour. A seed outside the picture
// fills nothing.
void floodFill(QImage &image, QPoint seed, const std::function<QRgb(int x, int y)> &colorAt);
// The same with one colour for every filled pixel.
void floodFill(QImage &image, QPoint seed, QRgb color);

// The colour of a picture tiled from (0, 0) at a point, for tiled brushes.
QRgb tiledPixel(const QImage &tile, int x, int y);

