#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

// The translation: a hidden window that holds the records of the translation
// file in use and applies them to the program's windows by their names.
class TfrmSpeak : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmSpeak(QWidget *parent = nullptr);

    // Loads, unscrambles and applies a translation file given by its full
    // name. A missing file or one that is not *.spk does nothing; an
    // unreadable one raises speakFileDestroyed and keeps the records in use.
    void LoadSpeakFile(const QString &fileName);
    // Applies every record in list order.
    void ApplySpeakList();
    void ApplySpeakLine(const QString &line);

    const QStringList &strlSpeak() const { return m_strlSpeak; }

signals:
    // The error text for the user: the file is damaged and should be deleted.
    void speakFileDestroyed(const QString &text);

private:
    QStringList m_strlSpeak;
};
