#include "password_field.h"

#include <QLineEdit>

void MakePasswordField(QLineEdit &field)
{
    field.setEchoMode(QLineEdit::Password);
    // 42 is "*"; the styles' own mask is a dot.
    field.setStyleSheet(field.styleSheet() + QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
}
