/*
 * Loads a translation file into the hidden translation window and applies each of its records to
 * the windows that exist at that moment. A damaged file only raises speakFileDestroyed and leaves
 * the stored lines as they were. Calling ApplySpeakList again applies the stored lines to whatever
 * windows exist then.
 */
#include "tfrm_speak.h"

#include "speak_applier.h"
#include "speak_file.h"
#include "window_identity.h"

#include <QApplication>

TfrmSpeak::TfrmSpeak(QWidget *parent)
    : QWidget(parent)
{
    setWindowIdentity(*this, "frmSpeak", "TfrmSpeak");
    setWindowTitle(QStringLiteral("TOVmail - Translation"));
}

void TfrmSpeak::LoadSpeakFile(const QString &fileName)
{
    SpeakLoadResult loaded = LoadSpeakLines(fileName);
    switch (loaded.status) {
    case SpeakLoadResult::NotApplicable:
        return;
    case SpeakLoadResult::Destroyed:
        emit speakFileDestroyed(loaded.errorText);
        return;
    case SpeakLoadResult::Loaded:
        m_strlSpeak = std::move(loaded.lines);
        ApplySpeakList();
        return;
    }
}

void TfrmSpeak::ApplySpeakList()
{
    // std::as_const stops the shared list from detaching while it is iterated.
    for (const QString &line : std::as_const(m_strlSpeak))
        ApplySpeakLine(line);
}

void TfrmSpeak::ApplySpeakLine(const QString &line)
{
    // The windows that exist now; dialogs made per use are not among them.
    ApplySpeakRecord(SpeakRecord::fromLine(line), QApplication::topLevelWidgets());
}
