#pragma once

#include "sim_station.h"

#include <QFile>

#include <gtest/gtest.h>

// One simulated modem, its pseudo-terminal linked as COM1 (or its telnet
// port configured as the LAN modem), and a link with its settings.
class SimLinkTest : public ::testing::Test, protected SimStation
{
protected:
    quint8 initialise()
    {
        const std::optional<quint8> model = runTask(session.InitialKdxTerminal({}));
        EXPECT_TRUE(model.has_value()) << "the initialisation did not end";
        return model.value_or(0xFF);
    }

    QList<QByteArray> lineTexts() const
    {
        QList<QByteArray> texts;
        for (const TerminalLine &line : sim.terminalLines())
            texts.append(line.text);
        return texts;
    }

    // The time between each line the program wrote and the next, against the
    // pauses expected: at least the pause (the timers never fire early), and
    // not far beyond it.
    void expectGaps(const QList<int> &expectedMs) const
    {
        const QList<TerminalLine> lines = written.terminalLines();
        ASSERT_EQ(lines.size(), expectedMs.size() + 1);
        for (qsizetype i = 0; i < expectedMs.size(); ++i) {
            const qint64 gap = lines[i + 1].atMs - lines[i].atMs;
            EXPECT_GE(gap, expectedMs[i] - kTimerSlackMs) << "before line " << i + 1 << " " << lines[i + 1].text.constData();
            EXPECT_LE(gap, expectedMs[i] + kLateMs) << "before line " << i + 1 << " " << lines[i + 1].text.constData();
        }
        // What was written is what the modem read.
        QList<QByteArray> texts;
        for (const TerminalLine &line : lines)
            texts.append(line.text);
        EXPECT_EQ(texts, lineTexts());
    }

    static constexpr int kTimerSlackMs = 2; // the stamps' millisecond rounding
    static constexpr int kLateMs = 250;     // a loaded machine may wake a timer late

    void writeStartupFile(const QByteArray &contents)
    {
        QFile file(folder.filePath(QStringLiteral("term_startup.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    QList<QByteArray> kdxTail(const char *level) const
    {
        const std::shared_ptr<const SettingsSnapshot> s = settings.snapshot();
        return {"TO 4",
                level,
                "FSKA " + QByteArray::number(s->number(SettingId::asedtFska)),
                "PSKA " + QByteArray::number(s->number(SettingId::asedtPska)),
                "TXD " + QByteArray::number(s->number(SettingId::asedtKdxTxd)),
                "CSD " + QByteArray::number(s->number(SettingId::asedtCsd))};
    }
};
