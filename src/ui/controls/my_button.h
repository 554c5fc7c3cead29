#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>

// Every pixel of the old colour becomes the new colour, in place.
void ReplaceBitmapColor(QImage &bitmap, const QColor &oldColor, const QColor &newColor);

// The own push button: flat, colour-coded, painted by itself. With Checker
// set a click latches it down or releases it; with ModalResult set a click
// closes the dialog that holds it with that result.
class TMyButton : public QWidget
{
    Q_OBJECT

public:
    explicit TMyButton(QWidget *parent = nullptr);

    QString Caption() const { return m_caption; }
    void setCaption(const QString &caption);
    // Painted centred in place of the text; its bottom-left pixel's colour
    // is transparent and pure green takes the font colour.
    QImage CaptionBitmap() const { return m_captionBitmap; }
    void setCaptionBitmap(const QImage &bitmap);

    QColor Color() const { return m_color; }
    void setColor(const QColor &color);
    QColor FontColor() const { return m_fontColor; }
    void setFontColor(const QColor &color);
    QFont FontDown() const { return m_fontDown; }
    void setFontDown(const QFont &font);
    QColor FontDownColor() const { return m_fontDownColor; }
    void setFontDownColor(const QColor &color);
    QColor ColorDown() const { return m_colorDown; }
    void setColorDown(const QColor &color);
    QColor ColorBorder() const { return m_colorBorder; }
    void setColorBorder(const QColor &color);

    // The latched state; other parts of the program set and read it directly.
    bool Down() const { return m_down; }
    void setDown(bool down);
    bool PaintDown() const { return m_paintDown; }
    void setPaintDown(bool paintDown);
    bool Checker() const { return m_checker; }
    void setChecker(bool checker);
    int ModalResult() const { return m_modalResult; }
    void setModalResult(int result) { m_modalResult = result; }
    bool TabStop() const { return focusPolicy() != Qt::NoFocus; }
    void setTabStop(bool tabStop);

    // What a click does: toggle when Checker, close the dialog when
    // ModalResult, then OnClick.
    void Click();

    bool isHovered() const { return m_hover; }
    bool isHeld() const { return m_held; }

signals:
    void OnClick();
    void OnRClick();
    void OnMouseEnter();
    void OnMouseLeave();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void leftDown();
    void leftUp(bool inside);
    QImage captionPicture(const QColor &fontColor) const;

    QImage m_captionBitmap;
    bool m_down = false;
    bool m_paintDown = false;
    QString m_caption;
    QFont m_fontDown;
    QColor m_fontDownColor;
    QColor m_colorDown = Qt::black;
    QColor m_colorBorder = Qt::black;
    QColor m_color;
    QColor m_fontColor;
    bool m_hover = false;
    bool m_held = false;
    bool m_checker = false;
    bool m_keyHeld = false;
    int m_modalResult = 0;
};

// A switch that shows its latched state: painted down in downColor with a
// sunken frame and its caption in downFontColor (black by default).
void SetLatchLook(TMyButton &button, const QColor &downColor, const QColor &downFontColor = Qt::black);
