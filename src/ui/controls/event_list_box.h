#pragma once

#include <QAbstractScrollArea>
#include <QPixmap>
#include <QString>

#include <array>
#include <deque>

// The main window's event list: owner-drawn rows of 18 pixels, each with the
// icon and colour of its display type. It keeps the last kLineLimit lines (the
// log file keeps everything), so a line costs the same at the millionth as at
// the first: nothing is laid out but the rows on screen. The view follows new
// lines only while it shows the last one. A row too long for the pane shows
// whole as the tooltip of its row.
class EventListBox : public QAbstractScrollArea
{
    Q_OBJECT

public:
    static constexpr int kRowHeight = 18;
    static constexpr int kLineLimit = 2000;

    explicit EventListBox(QWidget *parent = nullptr);

    // A line of the log's event-list form: the type digit, then the text.
    void addLine(const QString &line);

    int count() const { return static_cast<int>(m_lines.size()); }
    // The text of a row (without the digit) and its display type 0 to 3.
    QString text(int row) const;
    int displayType(int row) const;
    // The first row shown, and how many whole rows fit.
    int topRow() const;
    int visibleRows() const;
    void setTopRow(int row);
    // The selected row, -1 for none.
    int currentRow() const { return m_current; }
    void setCurrentRow(int row);

    // Display type of an event-list line by its first character: "0" to "3", else 0.
    static int displayTypeOf(const QString &line);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;

private:
    struct Line
    {
        int type = 0;
        QString text;
    };

    void updateScrollRange();
    int rowAt(int y) const;
    bool isCut(int row) const;
    void paintRow(QPainter &painter, int row, const QRect &rect) const;

    std::deque<Line> m_lines;
    int m_current = -1;
    std::array<QPixmap, 4> m_icons;
};
