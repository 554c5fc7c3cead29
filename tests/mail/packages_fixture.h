/*
 * Builds, for each test, a MailPackages wired to a log, settings, notices, an HF session and a
 * fake clock inside a temporary program folder. The constructor connects to the log and notice
 * signals, so tests can check logTexts and errorBoxes after the package code has run.
 */
#pragma once

#include "fake_clock.h"
#include "mail_packages.h"
#include "program_log.h"
#include "settings.h"
#include "temp_program_folder.h"
#include "user_notices.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

// What a MailPackages works with, in a fresh program folder with its mail
// folders; the log's lines gathered without their time stamps, the error
// boxes by their texts.
class PackagesFixture : public ::testing::Test
{
protected:
    PackagesFixture()
    {
        for (const char *name : {"mailsin", "mailsout", "mailcin", "mailcout", "work"})
            folder.mkdir(QString::fromLatin1(name));
        hf.setPeer("DL1ABC", "DL1ABC");
        QObject::connect(&log, &ProgramLog::eventListLine, [this](const QString &line) {
            // Drops the first kEventStampLength (25) characters, so tests compare only the text
            // after the stamp. A line shorter than that becomes empty.
            logTexts << line.mid(kEventStampLength);
        });
        QObject::connect(&notices, &UserNotices::notice, [this](quint8 type, const QString &text, const QString &) {
            // Only error notices are kept. Other types and the third argument are ignored.
            if (type == UserNotices::mdtError)
                errorBoxes << text;
        });
    }

    // Ends with '/', so a file name can be appended directly.
    QString dir(const QString &name) const { return folder.filePath(name) + QLatin1Char('/'); }
    QString path(const QString &name) const { return folder.filePath(name); }

    bool logged(const QString &text) const { return logTexts.contains(text); }
    bool loggedStart(const QString &start) const
    {
        return std::any_of(logTexts.begin(), logTexts.end(), [&](const QString &t) { return t.startsWith(start); });
    }

    static constexpr int kEventStampLength = 25;

    // Members are built in declaration order. The folder must come before log and settings, which
    // take its path, and packages comes last because it holds references to those before it.
    TempProgramFolder folder;
    FakeClock clock;
    QStringList logTexts;
    QStringList errorBoxes;
    ProgramLog log{folder.path(), clock};
    Settings settings{folder.path()};
    UserNotices notices;
    HfSession hf;
    MailPackages packages{hf, log, settings, notices, clock};
};
