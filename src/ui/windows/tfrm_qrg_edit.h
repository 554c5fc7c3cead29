#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>

class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class TMyButton;
class TMyLabel;
class TMyPanel;
struct ModemKind;

// The frequency editor: one entry of the frequency lists, a scan frequency
// (scan.dat), a station (frequency.dat) or one frequency of a station. The
// list menus create it, choose a layout, fill the fields, show it and on OK
// take the finished line from it; it frees itself when it closes.
// It also holds the conversions between MHz and the frequency text form.
class TfrmQrgEdit : public QDialog
{
    Q_OBJECT

public:
    // A typed value above this many MHz is taken as kHz.
    static constexpr double kMaxMhzAsTyped = 30.0;

    // Receives the editor (its fields still readable) and whether OK closed it.
    using Answer = std::function<void(TfrmQrgEdit &editor, bool ok)>;

    // kind is the row of the modem kind in use, which gives the call's
    // length; mainWindow is the window it centres over (none: where it stands).
    explicit TfrmQrgEdit(const ModemKind &kind, QWidget *mainWindow = nullptr);

    // Shows the window modal to the program and returns at once; the answer
    // comes when it closes, and the window frees itself afterwards.
    void showModal(Answer answer);

    // --- layouts ---
    void SetQrgScanLayout();
    void SetStnLayout();
    void SetQrgStnLayout();

    // --- the fields ---
    void setOnAir(bool onAir);
    bool onAir() const;
    void setCall(const QString &call);
    void setStationName(const QString &name);
    void setRemark(const QString &remark);
    void setQrg(double mhz);
    double qrg() const;

    // --- results ---
    QString GetInputAsScanQrgCsv() const; // frequency text; "1"/"0"; remark
    QString GetInputAsStnCsv() const;     // call; name; remark; an empty field
    QString GetInputAsStnQrgCsv() const;  // the frequency text as one field
    QString GetFloatQrgAsStr() const;     // the field's value in the text form

    // The text form "00.000000" without its decimal separator, from MHz and back.
    static QString FloatQrgAsStr(double mhz);
    // 0 when the text doesn't convert.
    static double GetStrQrgAsFloat(const QString &text);

    // --- the window's reactions (also called by tests) ---
    void FormShow();
    // Leaving the frequency field: the typed value is taken, and one above
    // 30 MHz counts as kHz.
    void asedtQrgExit();

    TMyButton *mbtnOnAir = nullptr;
    QLabel *lblOnAir = nullptr;
    QLineEdit *aedtCall = nullptr;
    QLineEdit *aedtName = nullptr;
    QLineEdit *aedtRem = nullptr;
    QDoubleSpinBox *asedtQrg = nullptr;
    TMyButton *mbtnOk = nullptr;
    TMyButton *mbtnCancel = nullptr;
    TMyButton *mbtnClose = nullptr;

public slots:
    // FormClose: the frequency field counts as left whatever closes the window.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildHeader();
    QLineEdit *newEdit(const char *name, const char *labelName, const QString &caption, int row);
    void showRow(QWidget &field, bool shown);
    void moveQrgToRemarkEdge();

    const ModemKind &m_kind;
    QPointer<QWidget> m_mainWindow;
    TMyPanel *mpnlHead = nullptr;
    QHash<QWidget *, QLabel *> m_rowLabels;
};
