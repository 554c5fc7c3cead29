#pragma once

class QLineEdit;

// Letters typed into the field turn into capitals as they are typed (call
// signs). Text put in by the program stays as it is given.
void MakeUpperCaseField(QLineEdit &field);
