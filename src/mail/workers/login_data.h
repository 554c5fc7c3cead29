#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// The login file's lines as the server keeps them (strlLoginData) and reads
// the caller's accounts from. A key is matched with its colon, case-sensitively,
// at the start of a line; the first matching line counts.
class LoginData
{
public:
    // Reads the file's lines (CR LF, LF or CR ends a line); false with the
    // reason when it can't be read, the lines then being empty.
    bool load(const QString &path, QString *errorText = nullptr);
    void clear() { m_lines.clear(); }
    const QList<QByteArray> &lines() const { return m_lines; }
    void setLines(const QList<QByteArray> &lines) { m_lines = lines; }

    // The rest of the first line that begins with key; empty when none does.
    QByteArray GetLoginData(QByteArrayView key) const;
    // That value as an integer when it is one, else the default.
    int GetLoginData(QByteArrayView key, int defaultValue) const;
    // The "bdm:" value when it is an integer.
    std::optional<int> packageMode() const;

private:
    QList<QByteArray> m_lines;
};
