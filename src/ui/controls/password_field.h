#pragma once

class QLineEdit;

// The field hides what is typed behind one "*" per character, whatever the
// platform's style would show.
void MakePasswordField(QLineEdit &field);
