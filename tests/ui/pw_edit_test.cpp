/*
 * Drives the TfrmPwEdit password list window against a list file in a temporary program folder.
 * Each test types a call and a password into the named line edits, calls the button handlers
 * directly, then checks the list box, the bytes on disk and AccessList's lookup of the file. The
 * fixture opens the list in its constructor and deletes any message dialog left open on teardown,
 * so openMessages() sees only dialogs from the running test.
 */
#include "access_list.h"
#include "open_messages.h"
#include "temp_program_folder.h"
#include "tfrm_my_msg_dialog.h"
#include "tfrm_pw_edit.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>

#include <gtest/gtest.h>

namespace {

class PwEditTest : public ::testing::Test
{
protected:
    // The list file does not exist yet; the empty-call test relies on nothing being written before
    // a valid save.
    PwEditTest() { editor.editList(path); }
    ~PwEditTest() override
    {
        // Error dialogs are top-level widgets not owned by the editor, so without this they would
        // outlive the fixture.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<TfrmMyMsgDialog *>(w))
                delete w;
    }

    void type(const QString &call, const QString &password)
    {
        editor.findChild<QLineEdit *>(QStringLiteral("aedtCall"))->setText(call);
        editor.findChild<QLineEdit *>(QStringLiteral("aedtPw"))->setText(password);
    }
    QStringList listed() const
    {
        QStringList calls;
        auto *box = editor.findChild<QListWidget *>(QStringLiteral("lbxCall"));
        for (int i = 0; i < box->count(); ++i)
            calls << box->item(i)->text();
        return calls;
    }
    // The declaration order is the construction order: folder before path, which is built from it,
    // and both before editor, whose constructor calls editList(path).
    TempProgramFolder folder;
    QString path = folder.filePath(QString::fromLatin1(AccessList::kAccessUserFileName));
    TfrmPwEdit editor;
};

} // namespace

TEST_F(PwEditTest, SaveKeepsTheListSortedAndThePasswordsCoded)
{
    // Two calls are saved out of order; the list comes back sorted by call, and the call field is
    // emptied after each save.
    type(QStringLiteral("OZ9XYZ"), QStringLiteral("secret"));
    editor.mbtnSaveClick();
    type(QStringLiteral("DL1ABC"), QStringLiteral("other"));
    editor.mbtnSaveClick();
    EXPECT_EQ(listed(), QStringList({QStringLiteral("DL1ABC"), QStringLiteral("OZ9XYZ")}));
    EXPECT_TRUE(editor.findChild<QLineEdit *>(QStringLiteral("aedtCall"))->text().isEmpty());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The file holds no plain password: a line starts with the quoted call, then a bracketed coded
    // value. Group and others get no read permission, and AccessList still decodes "secret".
    EXPECT_FALSE(bytes.contains("secret"));
    EXPECT_TRUE(bytes.startsWith("\"DL1ABC\";\"["));
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    EXPECT_EQ(AccessList::GetCallPwFromFile("OZ9XYZ", path), QByteArray("secret"));
}

TEST_F(PwEditTest, DeleteAndSelect)
{
    type(QStringLiteral("DL1ABC"), QStringLiteral("pw"));
    editor.mbtnSaveClick();
    auto *box = editor.findChild<QListWidget *>(QStringLiteral("lbxCall"));
    box->setCurrentRow(0);
    // Five typed characters display as five stars, so the password field echoes masked.
    editor.findChild<QLineEdit *>(QStringLiteral("aedtPw"))->setText(QStringLiteral("typed"));
    EXPECT_EQ(editor.findChild<QLineEdit *>(QStringLiteral("aedtPw"))->displayText(), QStringLiteral("*****"));
    // Selecting a list entry fills the call but clears the password, so a stored password never
    // returns to the field.
    editor.lbxCallClick();
    EXPECT_EQ(editor.findChild<QLineEdit *>(QStringLiteral("aedtCall"))->text(), QStringLiteral("DL1ABC"));
    EXPECT_TRUE(editor.findChild<QLineEdit *>(QStringLiteral("aedtPw"))->text().isEmpty());
    // After deleting, the lookup answers kNoPasswordList instead of a password.
    editor.mbtnDelClick();
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_EQ(AccessList::GetCallPwFromFile("DL1ABC", path), QByteArray(AccessList::kNoPasswordList));
}

TEST_F(PwEditTest, EmptyCallIsRefusedWithTheError)
{
    // A call of only blanks counts as empty: one error dialog opens and the file is never created.
    type(QStringLiteral("  "), QStringLiteral("pw"));
    editor.mbtnSaveClick();
    EXPECT_EQ(int(openMessages().size()), 1);
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(PwEditTest, ClosingForgetsTheList)
{
    // Closing clears the file path the editor was working on.
    editor.close();
    EXPECT_TRUE(editor.strPwFilePath().isEmpty());
}
