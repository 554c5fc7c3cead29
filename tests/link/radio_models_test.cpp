/*
 * Checks the fixed radio tables against known counts and sample rows, then checks how SetTrxType
 * and ApplyTrxSettings fill a TTrxSettings. The table tests read the name lists, trxModels,
 * trxModel and trxFamilies directly, and expect nullptr or an empty QByteArray for any index
 * outside a table. The SetTrxType tests chain several calls on one TTrxSettings, so each later
 * expectation depends on what the earlier call left behind. ApplyTrxSettings is expected to take
 * the stored address and baud index as they are and never to use a model's defaults.
 */
#include "radio_models.h"
#include "settings_snapshot.h"
#include "trx_settings.h"

#include <gtest/gtest.h>

#include <map>

// Fixed positions act as anchors. Index 22 is the model the SetTrxType tests select by number, so
// reordering the list breaks both tests.
TEST(RadioModels, TablesHoldTwelveFamiliesAndFiftyThreeModelsInListOrder)
{
    const QByteArrayList families = TrxFamilyNames();
    ASSERT_EQ(families.size(), 12);
    EXPECT_EQ(families.first(), "BARRETT");
    EXPECT_EQ(families[4], "ICOM CI-V MAR");
    EXPECT_EQ(families.last(), "YAESU A");

    const QByteArrayList models = TrxModelNames();
    ASSERT_EQ(models.size(), 53);
    EXPECT_EQ(models.first(), "BARRETT 2050");
    EXPECT_EQ(models[22], "ICOM IC-F8101");
    EXPECT_EQ(models[24], "ICOM-IC M710RT");
    EXPECT_EQ(models[31], "THRANE Sailor System 4000");
    EXPECT_EQ(models[48], "YAESU MARK-V FT-1000MP Field");
    EXPECT_EQ(models.last(), "YAESU VX-1700(8x7)");
    // The list length and kTrxModelCount must agree. A model added to the table without raising
    // the count fails here.
    EXPECT_EQ(models.size(), kTrxModelCount); // the settings' "Radio set" list
}

TEST(RadioModels, EveryFamilyHasItsModels)
{
    // Counting per family catches a model filed under the wrong family even when the totals still
    // match. The expected counts add up to 53, so every model is accounted for.
    std::map<RadioFamily, int> perFamily;
    for (const TrxModelDef &m : trxModels())
        ++perFamily[m.family];
    const std::map<RadioFamily, int> expected = {
        {RadioFamily::Barrett, 1},  {RadioFamily::Codan, 1},    {RadioFamily::Furuno, 1},
        {RadioFamily::IcomCiv, 19}, {RadioFamily::IcomCivMar, 1}, {RadioFamily::IcomNmea, 4},
        {RadioFamily::Jrc, 3},      {RadioFamily::Kenwood, 1},  {RadioFamily::Thrane, 2},
        {RadioFamily::Yaesu5B1, 5}, {RadioFamily::Yaesu5B2, 11}, {RadioFamily::YaesuA, 4},
    };
    EXPECT_EQ(perFamily, expected);
}

TEST(RadioModels, ModelRowsSpotChecks)
{
    // civ is empty for families whose models carry no address. Otherwise it holds the model's
    // default address.
    struct Row
    {
        int index;
        RadioFamily family;
        TrxCtrlLetter letter;
        qint32 baud;
        std::optional<quint8> civ;
    };
    // Rows 51 and 52 belong to different families, so the model list is not grouped by family.
    // Rows 8 and 17 show that an address does not identify a single model.
    const Row rows[] = {
        {0, RadioFamily::Barrett, TrxCtrlLetter::K, 9600, std::nullopt},
        {2, RadioFamily::Furuno, TrxCtrlLetter::K, 4800, std::nullopt},
        {3, RadioFamily::IcomCiv, TrxCtrlLetter::I, 4800, 0x68},
        {8, RadioFamily::IcomCiv, TrxCtrlLetter::I, 4800, 0x66},
        {16, RadioFamily::IcomCiv, TrxCtrlLetter::I, 4800, 0x94},
        {17, RadioFamily::IcomCiv, TrxCtrlLetter::I, 4800, 0x66}, // shares the IC-746PRO's address
        {22, RadioFamily::IcomCivMar, TrxCtrlLetter::I, 4800, 0x8A},
        {25, RadioFamily::IcomNmea, TrxCtrlLetter::I, 4800, 0x08},
        {29, RadioFamily::Jrc, TrxCtrlLetter::K, 9600, std::nullopt},
        {32, RadioFamily::Thrane, TrxCtrlLetter::K, 2400, std::nullopt},
        {34, RadioFamily::YaesuA, TrxCtrlLetter::Y, 4800, std::nullopt},
        {37, RadioFamily::Yaesu5B1, TrxCtrlLetter::Y, 4800, std::nullopt},
        {51, RadioFamily::Yaesu5B2, TrxCtrlLetter::Y, 4800, std::nullopt},
        {52, RadioFamily::Yaesu5B1, TrxCtrlLetter::Y, 4800, std::nullopt},
    };
    for (const Row &r : rows) {
        // Tags each failure with the row's index, since all rows share one set of expectations.
        SCOPED_TRACE(r.index);
        const TrxModelDef *m = trxModel(r.index);
        // ASSERT ends the check before a null row is dereferenced.
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->family, r.family);
        EXPECT_EQ(m->letter, r.letter);
        EXPECT_EQ(m->defaultBaud, r.baud);
        EXPECT_EQ(m->defaultCivAddr, r.civ);
    }
    // Both ends of the model range are probed: -1 and the count 53. Family 12 is one past the
    // twelve families, and family 8 is the ninth entry, matching the order of the expected map
    // above.
    EXPECT_EQ(trxModel(-1), nullptr);
    EXPECT_EQ(trxModel(53), nullptr);
    EXPECT_EQ(trxModelName(53), QByteArray());
    EXPECT_EQ(trxFamilyName(12), QByteArray());
    EXPECT_EQ(trxFamilyName(8), "THRANE");
}

TEST(RadioModels, LineSettingsOfEachFamily)
{
    // One row per family, in the same order as trxFamilies(), so row i must describe the family at
    // index i there. The trailing comments name each row's family.
    const TrxLineSettings expected[] = {
        {8, ptNONE, sbONE, hmSOFT}, // BARRETT
        {8, ptNONE, sbONE, hmOFF},  // CODAN
        {7, ptEVEN, sbTWO, hmOFF},  // FURUNO
        {8, ptNONE, sbONE, hmOFF},  // ICOM CI-V
        {8, ptNONE, sbONE, hmOFF},  // ICOM CI-V MAR
        {8, ptNONE, sbONE, hmOFF},  // ICOM NMEA
        {7, ptEVEN, sbONE, hmOFF},  // JRC
        {8, ptNONE, sbONE, hmOFF},  // KENWOOD
        {8, ptODD, sbONE, hmOFF},   // THRANE
        {8, ptNONE, sbTWO, hmOFF},  // YAESU 5B1
        {8, ptNONE, sbTWO, hmOFF},  // YAESU 5B2
        {8, ptNONE, sbONE, hmHARD}, // YAESU A
    };
    for (int i = 0; i < kTrxFamilyCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(trxFamilies()[i].line, expected[i]);
    }
}

TEST(RadioModels, ReleaseRules)
{
    EXPECT_EQ(trxFamily(RadioFamily::IcomCivMar).release, TrxRelease::WithInitialize);
    EXPECT_EQ(trxFamily(RadioFamily::IcomNmea).release, TrxRelease::Always);
    int never = 0;
    // Together with the two checked above, the ten families marked Never account for all twelve.
    for (const TrxFamilyDef &f : trxFamilies())
        never += f.release == TrxRelease::Never;
    EXPECT_EQ(never, 10);
}

TEST(RadioModels, BaudListIndexes)
{
    // Indexes 0 to 7 cover eight rates from 1200 to 115200. Index 1 is 2400 and index 3 is 9600,
    // which the ApplyTrxSettings test relies on. A rate outside the list, such as 300, has no
    // index.
    EXPECT_EQ(trxBaudOfIndex(0), 1200);
    EXPECT_EQ(trxBaudOfIndex(7), 115200);
    EXPECT_EQ(trxBaudOfIndex(8), std::nullopt);
    EXPECT_EQ(trxBaudOfIndex(-1), std::nullopt);
    EXPECT_EQ(trxBaudIndex(2400), 1);
    EXPECT_EQ(trxBaudIndex(300), std::nullopt);
    EXPECT_EQ(trxCtrlLetterChar(TrxCtrlLetter::Y), 'Y');
}

TEST(SetTrxType, NonIcomModelHasNoAddress)
{
    TTrxSettings s;
    // Model 30 belongs to a family without an address, so the 0x68 passed in is discarded. The
    // address stays 0 and is shown as "00". Asking for defaults still sets the model's 4800 baud.
    SetTrxType(s, 30, 0x68, true); // KENWOOD
    EXPECT_EQ(s.bytTrxTyp, 30);
    EXPECT_EQ(s.bytRcTyp, quint8(RadioFamily::Kenwood));
    EXPECT_EQ(s.bytKdxCtrlTyp, quint8(TrxCtrlLetter::K));
    EXPECT_EQ(s.bytCivAddr, 0);
    EXPECT_EQ(TrxCivAddrText(s), "00");
    EXPECT_EQ(s.intBaud, 4800);
}

TEST(SetTrxType, DefaultsReplaceAddressAndBaudOnlyWhenAsked)
{
    TTrxSettings s;
    s.intBaud = 19200;
    // Without defaults, the caller's address 0x42 is kept and the earlier 19200 baud survives.
    SetTrxType(s, 22, 0x42, false);
    EXPECT_EQ(s.bytCivAddr, 0x42);
    EXPECT_EQ(TrxCivAddrText(s), "42");
    EXPECT_EQ(s.intBaud, 19200);
    EXPECT_EQ(s.bytRcTyp, quint8(RadioFamily::IcomCivMar));
    EXPECT_EQ(s.bytKdxCtrlTyp, quint8(TrxCtrlLetter::I));

    // The same model with defaults swaps in the model's own address 0x8A and its 4800 baud,
    // ignoring the 0x42 passed in.
    SetTrxType(s, 22, 0x42, true);
    EXPECT_EQ(s.bytCivAddr, 0x8A);
    EXPECT_EQ(TrxCivAddrText(s), "8A");
    EXPECT_EQ(s.intBaud, 4800);

    SetTrxType(s, 23, 0x05, false); // NMEA keeps a small address as two digits
    EXPECT_EQ(TrxCivAddrText(s), "05");
}

TEST(SetTrxType, IndexOutsideTableKeepsFamilyLetterAndBaud)
{
    TTrxSettings s;
    // A known model is selected first, so the effect of an out-of-table index on the stored family
    // can be seen.
    SetTrxType(s, 16, 0x94, true); // IC-7300
    // bytTrxTyp takes 255 anyway. With no model at that index, family, letter and baud stay as
    // model 16 left them. The address 0x70 is kept because the kept family carries one.
    SetTrxType(s, 255, 0x70, true);
    EXPECT_EQ(s.bytTrxTyp, 255);
    EXPECT_EQ(s.bytRcTyp, quint8(RadioFamily::IcomCiv));
    EXPECT_EQ(s.bytKdxCtrlTyp, quint8(TrxCtrlLetter::I));
    EXPECT_EQ(s.bytCivAddr, 0x70); // still an ICOM family
    EXPECT_EQ(s.intBaud, 4800);
    EXPECT_EQ(s.model(), nullptr);

    SetTrxType(s, 0, 0, false); // BARRETT
    // Index 53 is one past the end. The kept family is now one without an address, so 0x70 is
    // zeroed.
    SetTrxType(s, 53, 0x70, true);
    EXPECT_EQ(s.bytRcTyp, quint8(RadioFamily::Barrett));
    EXPECT_EQ(s.bytCivAddr, 0);
}

TEST(ApplyTrxSettings, TakesModelAddressAndBaudAsStored)
{
    // Model 16, address 0x90 and baud index 3 go in as stored settings. The expected baud is 9600
    // from index 3, not the model's 4800.
    SettingsSnapshot settings = SettingsSnapshot::defaults();
    settings.setNumber(SettingId::mfcbxTrxTyp, 16);
    settings.setNumber(SettingId::asedtIcomAdr_, 0x90);
    settings.setNumber(SettingId::mfcbxTrxBaud, 3);
    TTrxSettings s;
    ApplyTrxSettings(s, settings);
    EXPECT_EQ(s.bytTrxTyp, 16);
    EXPECT_EQ(s.bytRcTyp, quint8(RadioFamily::IcomCiv));
    EXPECT_EQ(s.bytCivAddr, 0x90); // no defaults at load
    EXPECT_EQ(s.intBaud, 9600);

    // Baud index -1 has no rate, so intBaud keeps the 9600 set by the previous apply.
    settings.setNumber(SettingId::mfcbxTrxBaud, -1);
    settings.setNumber(SettingId::asedtIcomAdr_, 0x1AB); // no byte: no address, not $AB
    ApplyTrxSettings(s, settings);
    EXPECT_EQ(s.intBaud, 9600);
    EXPECT_EQ(s.bytCivAddr, 0);
}

TEST(ApplyTrxSettings, DefaultsGiveBarrettAt1200)
{
    TTrxSettings s;
    // Default settings give model index 0 and a baud of 1200, the rate at baud index 0.
    ApplyTrxSettings(s, SettingsSnapshot::defaults());
    EXPECT_EQ(s.bytTrxTyp, 0);
    EXPECT_EQ(s.bytRcTyp, quint8(RadioFamily::Barrett));
    EXPECT_EQ(s.intBaud, 1200);
    EXPECT_EQ(s.bytCivAddr, 0);
}
