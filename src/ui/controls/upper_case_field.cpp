#include "upper_case_field.h"

#include <QLineEdit>
#include <QValidator>

namespace {

// Turns what is typed into upper case; everything is acceptable.
class UpperCaseValidator final : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        input = input.toUpper();
        return Acceptable;
    }
};

} // namespace

void MakeUpperCaseField(QLineEdit &field)
{
    field.setValidator(new UpperCaseValidator(&field));
}
