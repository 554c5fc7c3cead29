#pragma once

#include "cat_frames.h"
#include "com_port.h"
#include "line_kind.h"
#include "task.h"
#include "task_runner.h"
#include "trx_route.h"
#include "trx_settings.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class ModemLink;
class ModemRadioPort;
class ProgramLog;
class Settings;
class SettingsSnapshot;

// Radio control: starts and stops the link to the transceiver, carries every
// CAT string by the configured access (the modem's radio port or the radio's
// own serial port comTrx), tunes the radio, switches the antenna switch on
// comAnt and feeds the radio data monitor. Main thread only.
//
// It owns the radio's record (TTrxSettings) and is the only one that writes
// it: the settings reach it through the named operations below, and each
// change is told (trxSettingsChanged, runningChanged). The others read it.
//
// The windows follow it through the signals: the radio data monitor, the four
// antenna buttons and the frequency panel. RUN awaits InitTrx; the poll
// machine's de-initialisation starts DeinitTrx (wired here).
class RadioControl : public QObject
{
    Q_OBJECT

public:
    static constexpr int kNoAntenna = -1;

    // The waits of the start and the stop.
    static constexpr int kTermSetupPauseMs = 1000; // after the radio type, before the port commands
    static constexpr int kSupplyPauseMs = 1000;    // after switching the interface supply on
    static constexpr int kClosePauseMs = 250;      // before the radio port closes

    RadioControl(ModemRadioPort &link, Settings &settings, QObject *parent = nullptr);
    ~RadioControl() override;

    const TTrxSettings &trxSettings() const { return m_trx; }
    // Whether radio control runs (TTrxSettings::bolTrxRun).
    bool isRunning() const { return m_trx.bolTrxRun; }
    TComPort &comTrx() { return m_comTrx; }
    TComPort &comAnt() { return m_comAnt; }

    // Loaded settings: their model, address and baud rate go into the record.
    void applyLoadedSettings(const SettingsSnapshot &values);
    // The radio model of the settings (with their CI-V address) goes into
    // the record; with defaults the model's baud rate and address replace the
    // configured ones, in the settings too.
    void applyTrxModel(bool loadDefaults);
    // The baud rate of the settings goes into the record.
    void applyTrxBaud();

    // Starts radio control. Yields whether RUN may go on: true when the access
    // is OFF (also after a refused modem) or radio control runs (bolTrxRun).
    // A failed start has run DeinitTrx. Stopped midway it stops radio control
    // again and yields false.
    Task<bool> InitTrx(StopToken stop = {});
    // Stops radio control: release frames, the radio port closes, the antenna
    // port closes and its buttons hide. Its pauses end early when stopped.
    Task<> DeinitTrx(StopToken stop = {});
    // DeinitTrx started on its own (the poll machine's de-initialisation does
    // not wait for it). A start that follows waits for it to end.
    void startDeinitTrx();
    bool deinitRunning() const { return m_deinitActive; }

    // One CAT string by the access path read now; counted in intCntTxBytes
    // whether or not it is sent.
    void SendTrxData(const QByteArray &bytes);
    // Tunes the radio to rx and tx MHz (tx 0 stands for rx) and shows rx.
    void SetTrxQrg(double rxMhz, double txMhz = 0);
    // The same from frequency texts ("14070000"); an empty tx text tunes tx to rx.
    void SetTrxQrgStr(const QByteArray &rx, const QByteArray &tx = {});
    // Records rx as the last set frequency; the windows show it.
    void SetQrgDisplay(double rxMhz);

    // The radio data monitor for sent and received CAT bytes.
    void OutDebugTrxTxData(const QByteArray &bytes);
    void OutDebugTrxRxData(const QByteArray &bytes);
    // The radio's answer that came through the modem's radio port.
    void ReadCivAnswer(const QByteArray &bytes);
    // The "BIN" toggle of the TRX debug tab (mbtnTrxBinMon): the monitor shows hex.
    bool trxBinMon() const { return m_binMon; }
    void setTrxBinMon(bool down);

    // Selects antenna 0..3 by the switch's DTR and RTS lines; any other number
    // releases all buttons and leaves the lines. Nothing while comAnt is closed.
    void SetAntenna(int antenna);
    // Applies an antenna token such as "#:A2" found in a remark (any case).
    void ParseAntennaCmd(const QByteArray &text);
    bool antennaButtonsVisible() const { return m_antennaButtonsVisible; }
    // The antenna whose button is down, kNoAntenna for none.
    int antennaDown() const { return m_antennaDown; }

signals:
    // A line of the radio data monitor: CAT bytes sent to or received from the radio.
    void trxDataText(const QString &text, LineKind kind);
    // The "BIN" toggle was set by the start.
    void trxBinMonChanged(bool down);
    // The antenna switch can be used (its four antennas offered) or not.
    void antennaSwitchOffered(bool offered);
    // The antenna button that is down (the others are up); kNoAntenna: all up.
    void antennaSelected(int antenna);
    // The radio was tuned: the receive frequency in MHz.
    void frequencySet(double rxMhz);
    // The radio reported the frequency it is on, in MHz.
    void frequencyRead(double mhz);
    // Radio control started or stopped running (TrxSettings.bolTrxRun).
    void runningChanged(bool running);
    // The record's model, address or baud rate changed.
    void trxSettingsChanged();
    // The access was set to OFF because the modem has no radio port (the
    // settings model already holds it; the dialog follows its valueChanged).
    void trxAccessSwitchedOff();
    // DeinitTrx has ended.
    void deinitFinished();

private:
    TrxAccess access() const;
    void logInfo(const QString &text);
    void logError(const QString &text);
    void logAdvice(const QString &text);
    void logOk(const QString &text);
    QString radioModelName() const;
    QString radioFamilyName() const;
    bool modemHasRadioPort() const;
    void prepareComTrx();
    void applyFamilyLineSettings();
    Task<bool> startThroughModem(StopToken stop);
    Task<bool> startOnOwnPort(StopToken stop);
    void openAntennaPort();
    Task<bool> sendSteps(TrxCatSteps steps, StopToken stop);
    void finishStart();
    void setAntennaButtonsVisible(bool visible);
    void monitor(const QByteArray &bytes, bool sent);
    void onComTrxReceived(const QByteArray &bytes);
    void setRunning(bool running);
    void takeSettingsBaud();
    void publishSettings(const TTrxSettings &before);

    // Tests make radio control count as running without a radio.
    friend class RadioControlProbe;

    ModemRadioPort &m_link;
    ProgramLog &m_log;
    Settings &m_settings;
    TTrxSettings m_trx;
    TComPort m_comTrx;
    TComPort m_comAnt;
    bool m_binMon = false;
    bool m_antennaButtonsVisible = false;
    int m_antennaDown = kNoAntenna;
    // Last: the stop sequence uses everything above.
    bool m_deinitActive = false;
    TaskRunner m_deinit;
};

// Radio control follows the modem's radio port (bytes each way, the radio's
// answers) and the de-initialisation, which stops it first.
void ConnectRadioControlToLink(RadioControl &radio, ModemLink &link);
