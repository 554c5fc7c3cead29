#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Semicolon field lines: one record per line, fields separated by ";" outside
// double quotes. The writer quotes every field and doubles the double quotes of
// a value, except a double quote that ends the value, which stays single; the
// stored files depend on exactly this form. Fields are numbered from 0.

// The value of the field with its doubling undone; empty when there is no such field.
QString GetCsvField(int field, QStringView line);
// Replaces the field's content (the new value escaped, not trimmed); the line
// is trimmed in any case and otherwise unchanged when the field doesn't exist.
// A bare field stays bare.
void SetCsvField(int field, const QString &value, QString &line);
// Appends the trimmed value as a new quoted field.
void AddCsvField(const QString &value, QString &line);

// The run of lines whose field 0 equals key, ignoring the case of a..z; the
// lines must be in ascending order of their upper-cased field 0. Both -1 when
// there is none.
struct CsvKeyRange
{
    qsizetype first = -1;
    qsizetype last = -1;
    bool found() const { return first >= 0; }
};
CsvKeyRange FindCsvKeyRange(const QString &key, const QStringList &lines);

// The writer's and the reader's quote rules.
QString CsvEscapeQuotes(const QString &text);
QString CsvUnescapeQuotes(const QString &text);
