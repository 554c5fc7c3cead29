#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A list of call signs with their stored (coded) passwords, one station a
// line: "CALL";"[coded password]", 8-bit text, CR LF. access_server.dat on a
// client holds the password it sends to each server it calls; access_user.dat
// on a server holds the callers it accepts. The lines are kept in the order
// of their upper-cased call signs, which the lookup's binary search needs.
// The file holds passwords: it is written with mode 0600, whole or not at all.
class AccessList
{
public:
    static constexpr const char *kAccessServerFileName = "access_server.dat";
    static constexpr const char *kAccessUserFileName = "access_user.dat";
    // Lookup markers: no usable list / the call is not in the list.
    static constexpr const char *kNoPasswordList = "_NPWL_";
    static constexpr const char *kCallNotInList = "_NCIL_";
    static constexpr const char *kCallsignEmptyText = "Callsign data is empty!";
    static constexpr int kMaxCallLength = 8;

    // The password the list holds for the call (empty when stored empty or
    // coded on another PC), or one of the two markers: kNoPasswordList when
    // the trimmed call is empty, the file is missing or holds no line;
    // kCallNotInList when no line has the call or the file can't be read.
    static QByteArray GetCallPwFromFile(const QByteArray &call, const QString &filePath);

    // The server's access check of a caller against access_user.dat: no list
    // grants, a call not in the list is refused, an empty stored password
    // grants, any other only when upw (the login file's value) equals it.
    // A password stored for the call that does not decode on this PC refuses.
    static bool CheckUserAccess(const QString &filePath, const QByteArray &strHisCallOnly, const QByteArray &upw);

    // The editor's list (strPwFilePath, strlPwList).
    explicit AccessList(const QString &filePath);

    QString strPwFilePath() const { return m_strPwFilePath; }
    const QStringList &lines() const { return m_strlPwList; }
    // Field 0 of every line with a non-empty call sign, in list order.
    QStringList callSigns() const;

    // Reads the file into the list, sorted; a missing file gives an empty list.
    // false with the reason when it exists but can't be read.
    bool load(QString *errorText = nullptr);
    // Stores the password (trimmed, coded for this PC) for the call (trimmed,
    // upper case, at most 8 characters), in place of the call's first line,
    // writes the file and reads it back. false with kCallsignEmptyText for an
    // empty call, or with the reason when the file can't be written (the
    // file and the list then as they were).
    bool Save(const QByteArray &call, const QByteArray &password, QString *errorText = nullptr);
    // Removes the call's first line, writes the file and reads it back; an
    // empty call does nothing (true). A failed write keeps file and list.
    bool Delete(const QByteArray &call, QString *errorText = nullptr);

private:
    // Writes the list; when that fails, the file is as it was and the list
    // goes back to before (false with the reason).
    bool writeOrKeep(const QStringList &before, QString *errorText);
    qsizetype indexOfCall(const QString &call) const;

    QString m_strPwFilePath;
    QStringList m_strlPwList;
};
