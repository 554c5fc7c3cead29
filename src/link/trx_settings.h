#pragma once

#include "radio_models.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

class SettingsSnapshot;

// The radio control state: one instance for the program, owned by radio control.
struct TTrxSettings
{
    bool bolTrxRun = false;  // radio control runs
    bool bolNewQrg = false;  // extQrgLastRead waits to be shown
    quint8 bytRcTyp = 0;     // RadioFamily
    quint8 bytKdxCtrlTyp = 0; // TrxCtrlLetter for the modem's radio port
    quint8 bytTrxTyp = 0;    // model index; 53 or more is no model of the table
    quint8 bytCivAddr = 0;   // 0 for every family without an address
    // The settings' first rate until they are applied: the scanner divides by it.
    qint32 intBaud = kTrxBaudRates[0];
    qint32 intCntTxBytes = 0; // CAT bytes handed on so far (a user counts the difference)
    double extQrgLastSet = 0; // MHz; 0 until a frequency is set
    double extQrgLastRead = 0; // MHz, as last reported by the radio
    QByteArray astrTrxRxSavData; // a CI-V report received so far, up to its end byte

    // The family, nothing when bytRcTyp holds no family.
    std::optional<RadioFamily> family() const;
    const TrxModelDef *model() const { return trxModel(bytTrxTyp); }
};

// The CI-V address as exactly two upper-case hex digits, as CI-V and NMEA frames carry it.
QByteArray TrxCivAddrText(quint8 civAddr);
inline QByteArray TrxCivAddrText(const TTrxSettings &s) { return TrxCivAddrText(s.bytCivAddr); }

// Selects a radio model. A model index outside the table keeps the family,
// letter and baud. With defaults the model's baud (and address, where it has
// one) replace the configured ones. A family without an address gets 0.
void SetTrxType(TTrxSettings &s, quint8 modelIndex, quint8 civAddr, bool loadDefaults);

// What loading [TRX] does to the record: the model with the stored address,
// without defaults, then the stored baud rate (no selection keeps the rate).
// A stored address that no byte holds counts as none (0): wrapped into a byte
// it would address another radio.
void ApplyTrxSettings(TTrxSettings &s, const SettingsSnapshot &settings);

// Reads ICOM CI-V reports that arrive through the modem's radio port, piece
// by piece. Only a frequency report (command $00) from the configured address
// with five BCD bytes sets extQrgLastRead and bolNewQrg; everything else is
// dropped at its end byte $FD. Runs only while radio control runs for the
// ICOM CI-V family. Bytes come from outside: the buffer never grows beyond a
// few bytes more than any report it could take, and bad digits are dropped.
void ReadTrxCivAnswer(TTrxSettings &s, QByteArrayView bytes);

// The most bytes of a report kept before its end byte.
inline constexpr qsizetype kCivReportMaxBytes = 32;
