/*
 * Tests FrequencyLists against files in a temporary program folder: the scan list in scan.dat and
 * the station list in frequency.dat are loaded into sorted view items, edited and saved back,
 * while a LogRecorder catches what each load writes to the program log. Station lines carry a
 * call, a name, a place and a slash-separated frequency field. The selected station feeds the
 * frequency view through LoadQrgListToView, so the station list is loaded first. The static
 * helpers that split and join that field and keep a case-insensitive sorted list are checked on
 * their own.
 */
#include "fake_clock.h"
#include "frequency_lists.h"
#include "log_recorder.h"
#include "program_log.h"
#include "temp_program_folder.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class FrequencyListsTest : public ::testing::Test
{
protected:
    // Creates or overwrites the named file in the temporary folder; a failed open aborts only this
    // helper, and the file is closed when it goes out of scope.
    void writeFile(const char *name, const QByteArray &bytes)
    {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QByteArray readFile(const char *name) const
    {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        // A file that cannot be opened yields the marker text, so a content comparison fails
        // visibly instead of matching an empty file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Declaration order is construction order: the folder and clock exist before the log that uses
    // them, and the lists are built on the log the recorder already watches.
    TempProgramFolder folder;
    FakeClock clock;
    ProgramLog log{folder.path(), clock};
    LogRecorder recorder{log};
    FrequencyLists lists{log, folder.path()};
};

} // namespace

TEST_F(FrequencyListsTest, ScanFileLoadsSortedAndSavesBackByteForByte)
{
    // Unsorted, a duplicate, mixed line ends, a Windows-1252 remark and no last line end.
    writeFile("scan.dat", "\"14100000\";\"0\";\"Hamburg\"\r\n"
                          "\"07050000\";\"1\";\"K\xF6ln #:A2\"\n"
                          "\"14100000\";\"0\";\"Hamburg\"\r\n"
                          "\"10145000\";\"1\";\"DL; night\"\r"
                          "\"03600000\";\"0\";\"\"");
    QSignalSpy loaded(&lists, &FrequencyLists::qrgScanViewLoaded);
    lists.LoadQrgScanToView();

    EXPECT_EQ(loaded.size(), 1);
    // The repeated 14100000 line is dropped, which leaves four items sorted by frequency text;
    // each item holds the three fields without their quotes, and the 0xF6 byte reads as ö.
    ASSERT_EQ(lists.qrgScanItems().size(), 4);
    EXPECT_EQ(lists.qrgScanItems()[0], (QStringList{"03600000", "0", ""}));
    EXPECT_EQ(lists.qrgScanItems()[1], (QStringList{"07050000", "1", QStringLiteral("Köln #:A2")}));
    EXPECT_EQ(lists.qrgScanItems()[2], (QStringList{"10145000", "1", "DL; night"}));
    // Active counts the lines whose second field is 1: 07050000 and 10145000 give 2.
    EXPECT_EQ(recorder.texts().last(), QStringLiteral("Scan frequency list loaded. (4 total / 2 active)"));

    EXPECT_EQ(lists.findQrgScanLine(QStringLiteral("10145000")), 2);
    EXPECT_EQ(lists.findQrgScanLine(QStringLiteral("10145001")), -1);
    // 01800000 sorts first, so the list becomes 01800000, 03600000, 07050000, 10145000, 14100000
    // and index 4 is 14100000; index 9 lies past the end and changes nothing.
    lists.addQrgScanLine(QStringLiteral("\"01800000\";\"1\";\"top band\""));
    lists.deleteQrgScanLine(4); // 14100000
    lists.deleteQrgScanLine(9); // nothing there
    ASSERT_TRUE(lists.SaveQrgScan());
    // Saving writes CRLF after every line, the last included, and writes the remark back in its
    // original single-byte encoding.
    EXPECT_EQ(readFile("scan.dat"), QByteArray("\"01800000\";\"1\";\"top band\"\r\n"
                                               "\"03600000\";\"0\";\"\"\r\n"
                                               "\"07050000\";\"1\";\"K\xF6ln #:A2\"\r\n"
                                               "\"10145000\";\"1\";\"DL; night\"\r\n"));
}

TEST_F(FrequencyListsTest, MissingFilesLeaveTheListsAsTheyWereAndStillLog)
{
    writeFile("scan.dat", "\"07050000\";\"1\";\"\"\r\n");
    lists.LoadQrgScanToView();
    // Once the file is gone, the reload keeps the earlier list and logs its counts again.
    QFile::remove(folder.filePath(QStringLiteral("scan.dat")));
    lists.LoadQrgScanToView();
    EXPECT_EQ(lists.strlQrgScan().size(), 1);
    EXPECT_EQ(lists.qrgScanItems().size(), 1);
    EXPECT_EQ(recorder.texts().last(), QStringLiteral("Scan frequency list loaded. (1 total / 1 active)"));

    // No frequency.dat was written, so no station is selected and the log reports 0 total.
    lists.LoadStnListToView();
    EXPECT_EQ(lists.selectedStnListIndex(), -1);
    EXPECT_EQ(recorder.texts().last(), QStringLiteral("Frequency list loaded. (0 total)"));
}

TEST_F(FrequencyListsTest, StationWithEmptyCallIsKeptButNotShown)
{
    writeFile("frequency.dat", "\"DL1ABC\";\"Fritz\";\"Berlin\";\"14100000/07050000/14100000\"\r\n"
                               "\"\";\"nobody\";\"\";\"\"\r\n"
                               "\"AB1CD\";\"Anna\";\"\";\"\"\r\n");
    QSignalSpy qrgsLoaded(&lists, &FrequencyLists::qrgListViewLoaded);
    lists.LoadStnListToView();

    // The line with an empty call stays among the raw lines but gets no view item.
    ASSERT_EQ(lists.strlStnList().size(), 3);
    ASSERT_EQ(lists.stnListItems().size(), 2);
    EXPECT_EQ(lists.stnListItems()[0], (QStringList{"AB1CD", "Anna", ""}));
    EXPECT_EQ(lists.stnListItems()[1], (QStringList{"DL1ABC", "Fritz", "Berlin"}));
    EXPECT_EQ(recorder.texts().last(), QStringLiteral("Frequency list loaded. (2 total)"));
    EXPECT_EQ(lists.selectedStnListIndex(), 0);
    // The hidden line sorts first: items and lines are one apart.
    EXPECT_EQ(lists.stnLineIndex(1), 2);
    // Past the last item there is no line, so the index is -1; findStnLine matches the call
    // regardless of case.
    EXPECT_EQ(lists.stnLineIndex(2), -1);
    EXPECT_EQ(lists.findStnLine(QStringLiteral("dl1abc")), 2);

    lists.LoadQrgListToView(); // AB1CD has no frequencies
    EXPECT_TRUE(lists.qrgListItems().isEmpty());
    EXPECT_EQ(lists.selectedQrgListIndex(), -1);

    // Selecting DL1ABC makes its field 14100000/07050000/14100000 the source: the repeat is
    // dropped and the rest sorted.
    lists.selectStnListIndex(1);
    lists.LoadQrgListToView();
    EXPECT_EQ(lists.qrgListItems(), (QStringList{"07050000", "14100000"}));
    EXPECT_EQ(lists.selectedQrgListIndex(), 0);
    EXPECT_EQ(qrgsLoaded.size(), 2);

    ASSERT_TRUE(lists.SaveStnList());
    // Saving keeps the hidden line, first in the sorted order.
    EXPECT_TRUE(readFile("frequency.dat").startsWith("\"\";\"nobody\";\"\";\"\"\r\n"));
}

TEST_F(FrequencyListsTest, WithoutStationsTheFrequencyItemsStay)
{
    writeFile("frequency.dat", "\"DL1ABC\";\"\";\"\";\"07050000\"\r\n");
    lists.LoadStnListToView();
    lists.LoadQrgListToView();
    // An empty station file clears the stations, but the frequency view is not emptied by the
    // reload that follows.
    writeFile("frequency.dat", "");
    lists.LoadStnListToView();
    lists.LoadQrgListToView();
    EXPECT_EQ(lists.qrgListItems(), QStringList{"07050000"});
}

TEST(FrequencyListFields, SplitAndJoin)
{
    struct Case
    {
        QString field;
        QStringList entries;
    };
    const Case cases[] = {
        {"14100000/07050000/14100000", {"\"07050000\"", "\"14100000\""}},
        {"07050000//14100000", {"\"07050000\""}}, // stops at the first empty field
        {"", {}},
        {"03600000", {"\"03600000\""}},
    };
    for (const Case &c : cases) {
        // The seed entry shows that the call replaces the list instead of appending to it.
        QStringList list{"left over"};
        FrequencyLists::QrgListToStrings(c.field, list);
        EXPECT_EQ(list, c.entries) << c.field.toStdString();
    }
    QString field = QStringLiteral("old");
    // Joining strips the quotes and puts a slash between entries; an empty list leaves an empty
    // field, not the old text.
    FrequencyLists::StringsToQrgList({"\"07050000\"", "\"14100000\""}, field);
    EXPECT_EQ(field, QStringLiteral("07050000/14100000"));
    FrequencyLists::StringsToQrgList({}, field);
    EXPECT_EQ(field, QString());
}

TEST(FrequencyListFields, SortedListIgnoresCaseAndDuplicates)
{
    QStringList lines;
    EXPECT_EQ(FrequencyLists::AddSortedLine(lines, QStringLiteral("\"dl1abc\";\"x\"")), 0);
    EXPECT_EQ(FrequencyLists::AddSortedLine(lines, QStringLiteral("\"AB1CD\"")), 0);
    // This line matches dl1abc regardless of case, so nothing is added and the index of the stored
    // line comes back, 1 now that AB1CD sorts before it; the stored spelling is kept.
    EXPECT_EQ(FrequencyLists::AddSortedLine(lines, QStringLiteral("\"DL1ABC\";\"X\"")), 1);
    EXPECT_EQ(lines, (QStringList{"\"AB1CD\"", "\"dl1abc\";\"x\""}));
}
