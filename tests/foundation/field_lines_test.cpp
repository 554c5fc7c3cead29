#include "field_lines.h"
#include "python_runner.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

QString lineOf(const QStringList &values)
{
    QString line;
    for (const QString &v : values)
        AddCsvField(v, line);
    return line;
}

} // namespace

TEST(FieldLines, AppendAndRead)
{
    QString line;
    AddCsvField("one", line);
    AddCsvField("two", line);
    EXPECT_EQ(line, QStringLiteral("\"one\";\"two\""));
    EXPECT_EQ(GetCsvField(0, line), QStringLiteral("one"));
    EXPECT_EQ(GetCsvField(1, line), QStringLiteral("two"));
    EXPECT_EQ(GetCsvField(2, line), QString());
}

TEST(FieldLines, StoredFormOfQuotes)
{
    struct Case
    {
        QString value;
        QString field; // as written
    };
    const Case cases[] = {
        {"a\"", "\"a\"\""},            // a closing quote of the value stays single
        {"\"", "\"\"\""},
        {"\"\"", "\"\"\"\"\""},
        {"\"\"\"", "\"\"\"\"\"\"\""},
        {"\"a", "\"\"\"a\""},
        {"a\"b", "\"a\"\"b\""},
        {" x y ", "\"x y\""},          // trimmed on appending
    };
    for (const Case &c : cases) {
        QString line;
        AddCsvField(c.value, line);
        EXPECT_EQ(line, c.field) << c.value.toStdString();
    }
}

// Every value without outer blanks and without a quote right before ";" reads
// back unchanged, whichever field it stands in.
TEST(FieldLines, RoundTripInEveryPosition)
{
    const QStringList values{"a\"", "\"", "\"\"", "\"\"\"", "\"a", "a\"b", "x y", "", ";", "a;b", "\"q\"", "end"};
    for (const QString &v : values) {
        const QStringList fields{"first", v, "after", v};
        const QString line = lineOf(fields);
        for (int i = 0; i < fields.size(); ++i)
            EXPECT_EQ(GetCsvField(i, line), fields[i]) << line.toStdString() << " field " << i;
    }
}

TEST(FieldLines, ReadingEdgeCases)
{
    struct Case
    {
        QString line;
        int field;
        QString value;
    };
    const Case cases[] = {
        {"\"a\"\";b\"", 0, "a\""},       // a quote before ";" ends the field
        {"\"abc", 0, "abc"},             // unterminated quoted field
        {"\"", 0, ""},                    // lone opening quote
        {"a;;c", 1, ""},
        {"a;;c", 2, "c"},
        {"a;", 1, ""},                    // no field after a final ";"
        {"  \"x\";\"y\"  ", 1, "y"},      // the line is trimmed
        {"b\"are;next", 0, "b\"are"},    // a quote in a bare field is content...
        {"b\"are;next", 1, ""},           // ...but opens quotes for counting
        {"\"one\";\"two\";\"three\"", 5, ""},
        {"", 0, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetCsvField(c.field, c.line), c.value) << c.line.toStdString() << " field " << c.field;
}

TEST(FieldLines, SetField)
{
    QString bare = "a;;c";
    SetCsvField(1, "x", bare);
    EXPECT_EQ(bare, QStringLiteral("a;x;c")); // stays bare

    QString quoted = " \"one\";\"two\";\"three\" ";
    SetCsvField(1, "t\"w o", quoted);
    EXPECT_EQ(quoted, QStringLiteral("\"one\";\"t\"\"w o\";\"three\""));
    EXPECT_EQ(GetCsvField(1, quoted), QStringLiteral("t\"w o"));

    QString shortLine = "  \"a\";\"b\";\"c\"\t";
    SetCsvField(5, "x", shortLine);
    EXPECT_EQ(shortLine, QStringLiteral("\"a\";\"b\";\"c\"")); // only trimmed

    QString endQuote = lineOf({"a\"", "b"});
    SetCsvField(1, "new", endQuote);
    EXPECT_EQ(GetCsvField(0, endQuote), QStringLiteral("a\""));
    EXPECT_EQ(GetCsvField(1, endQuote), QStringLiteral("new"));
}

TEST(FieldLines, FindKeyRange)
{
    const QStringList lines{
        lineOf({"AA1", "x"}), lineOf({"BB2", "x"}), lineOf({"CC3", "x"}), lineOf({"DL1ABC", "1"}),
        lineOf({"dl1abc", "2"}), lineOf({"DL1ABC", "3"}), lineOf({"EE5", "x"}), lineOf({"FF6", "x"}),
    };
    for (const QString key : {"DL1ABC", "dl1abc", "  Dl1Abc "}) {
        const CsvKeyRange range = FindCsvKeyRange(key, lines);
        EXPECT_EQ(range.first, 3) << key.toStdString();
        EXPECT_EQ(range.last, 5) << key.toStdString();
    }
    EXPECT_EQ(FindCsvKeyRange("AA1", lines).first, 0);
    EXPECT_EQ(FindCsvKeyRange("FF6", lines).last, 7);
    const CsvKeyRange absent = FindCsvKeyRange("ZZ9", lines);
    EXPECT_EQ(absent.first, -1);
    EXPECT_EQ(absent.last, -1);
    EXPECT_FALSE(FindCsvKeyRange("x", {}).found());

    const CsvKeyRange single = FindCsvKeyRange("k", {lineOf({"K", "v"})});
    EXPECT_EQ(single.first, 0);
    EXPECT_EQ(single.last, 0);
}

// Python's csv module (delimiter ";", every field quoted, quotes doubled)
// agrees with our lines for every value that does not end in a double quote;
// a value that does is stored in our own form with a single closing quote.
TEST(FieldLines, AgreesWithPythonCsvBothWays)
{
    const QList<QStringList> records{
        {"DL1ABC", "Hans \"Hansi\" M\u00FCller", "Berlin; Mitte", "7050000 14100000"},
        {"\"quoted start", "in\"side", "a;b;c", ""},
        {"x", "\u20AC sign", "semi;", "tab\there"},
    };

    QJsonArray json;
    QString ours;
    for (const QStringList &record : records) {
        json.append(QJsonArray::fromStringList(record));
        ours += lineOf(record) + "\n";
    }

    // Ours to Python: csv.reader gives back the values.
    const QString readScript = QStringLiteral(
        "import csv, io, json, sys\n"
        "rows = list(csv.reader(io.StringIO(sys.stdin.read()), delimiter=';'))\n"
        "sys.stdout.write(json.dumps(rows))\n");
    QString error;
    const std::optional<QByteArray> parsed = runPython(readScript, ours.toUtf8(), &error);
    ASSERT_TRUE(parsed) << error.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(*parsed).array(), json);

    // Python to ours: csv.writer with every field quoted.
    const QString writeScript = QStringLiteral(
        "import csv, io, json, sys\n"
        "out = io.StringIO()\n"
        "csv.writer(out, delimiter=';', quoting=csv.QUOTE_ALL, lineterminator='\\n').writerows(json.load(sys.stdin))\n"
        "sys.stdout.write(out.getvalue())\n");
    const std::optional<QByteArray> written =
        runPython(writeScript, QJsonDocument(json).toJson(QJsonDocument::Compact), &error);
    ASSERT_TRUE(written) << error.toStdString();
    const QString pythonLines = QString::fromUtf8(*written);
    EXPECT_EQ(pythonLines, ours);
    const QStringList lines = pythonLines.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), records.size());
    for (int r = 0; r < records.size(); ++r) {
        for (int f = 0; f < records[r].size(); ++f)
            EXPECT_EQ(GetCsvField(f, lines[r]), records[r][f]);
    }
}
