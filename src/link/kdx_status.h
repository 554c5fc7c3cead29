#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The KDX modem's four-byte link status (answer on the status channel) and
// the VARNIK rates it stands for.

enum TKdxS1Mode : quint8 {
    smStandby,
    smAmtorArq,
    smVarnikArq,
    smAmtorFec,
    smVarnikFec,
    smRttyCw,
    smListen,
    smChnBusy,
};

enum TKdxS1Dir : quint8 {
    sdIRS, // this station receives information
    sdISS, // this station sends information
};

enum TKdxS1Status : quint8 {
    stError,
    stRequest,
    stTraffic,
    stIdle,
    stOver,
    stPhase,
    stSynch,
    stIgnore,
};

struct TKdxStatusInfo
{
    quint8 bytS1 = 0; // bit 7 valid, bits 6-4 mode, bit 3 direction, bits 2-0 state
    quint8 bytS2 = 0; // VARNIK protocol level (1..4)
    quint8 bytS3 = 0; // speed level within that protocol level
    quint8 bytS4 = 0; // frequency offset, signed
    TKdxS1Mode Mode = smStandby;
    TKdxS1Dir Dir = sdIRS;
    TKdxS1Status Status = stError;
    qint8 FreqOffset = -128; // -128 while no valid status is held
    // A valid status is held. Kept apart from FreqOffset: a valid status can
    // carry the offset -128 itself.
    bool bolValid = false;

    bool operator==(const TKdxStatusInfo &) const = default;
};

// Copies the first up to four bytes of a status answer into bytS1..bytS4
// (missing bytes keep their values), then decodes bytS1.
void StrToStatusInfo(const QByteArray &answer, TKdxStatusInfo &info);
void DecodeS1(TKdxStatusInfo &info);
// Raw bytes 0, no valid status; Mode, Dir and Status keep their values.
void ClearStatusInfo(TKdxStatusInfo &info);

QString S1ModeToStr(int mode);
QString S1StatusToStr(int status);

// Rate in bit/s of a protocol level and speed level; 0 for pairs that don't exist.
int GetVarnikSpeed(int protocolLevel, int speedLevel);
// The current rate of the status.
int GetStatusSpeed(const TKdxStatusInfo &info);
// The top rate of the status's protocol level.
int GetMaxSpeed(const TKdxStatusInfo &info);
