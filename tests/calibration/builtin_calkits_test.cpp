#include "vna_calkit_catalogue.h"

#include "cal_standard_models.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>

#include <gtest/gtest.h>

// The built-in kit files checked against the kit tables in the form they are
// published in, parsed here rather than retyped, so that a slip in the files
// shows up as a difference from the published text.

namespace {

// kit | "Description" | Connector | standards (ID type gender [range] "Description"; ...) | classes Open; Short; Load; Thru
const char* const kKitTable = R"table(
| 02K34R-MSOTS3 | "Rosenberger 4-in-1 (f) Calibration Kit" | 2.92mm | 1 short f "Short"; 2 open f "Open"; 3 load f "Load"; 4 thru f "Defined Thru (f-f)" | 2; 1; 3; 4 |
| 02S34R-MSOTS3 | "Rosenberger 4-in-1 (m) Calibration Kit" | 2.92mm | 1 short m "Short"; 2 open m "Open"; 3 load m "Load"; 4 thru m "Defined Thru (m-m)" | 2; 1; 3; 4 |
| 03K30R-MSOTS3 | "Rosenberger 4-in-1 (f) Calibration Kit" | 3.5mm | 1 short f "Short"; 2 open f "Open"; 3 load f "Load"; 4 thru f "Defined Thru (f-f)" | 2; 1; 3; 4 |
| 03S30R-MSOTS3 | "Rosenberger 4-in-1 (m) Calibration Kit" | 3.5mm | 1 short m "Short"; 2 open m "Open"; 3 load m "Load"; 4 thru m "Defined Thru (m-m)" | 2; 1; 3; 4 |
| 7950CK40 | "Maury SOLT Calibration Kit" | 2.4mm | 1 short f "7946A2 Female Short"; 2 open f "7948A2 Female Open"; 3 load f "7931A2 Broadband Female Load"; 4 thru m "Flush Thru"; 5 short m "7946B2 Male Short"; 6 open m "7948B2 Male Open"; 7 load m "7931B2 Broadband Male Load" | 2 6; 1 5; 3 7; 4 |
| 8050CK40 | "Maury SOLT Calibration Kit" | 3.5mm | 1 short f "8046F6 Female Short"; 2 open f "8048A6 Female Open"; 3 load f "8031A6 Broadband Female Load"; 4 thru m "Flush Thru"; 5 short m "8047F6 Male Short"; 6 open m "8048B6 Male Open"; 7 load m "8031B6 Broadband Male Load" | 2 6; 1 5; 3 7; 4 |
| 85052B | "Keysight Calibration Kit with Sliding Load" | 3.5mm | 1 short m "3.5mm male short"; 2 open m "3.5mm male open"; 3 load m "3.5mm male broadband load"; 4 thru m "Flush thru"; 7 short f "3.5mm female short"; 14 load f "3.5mm female broadband load"; 15 open f "3.5mm female open"; 6 load m 0 to 3.001 GHz "3.5mm male lowband load"; 12 load f 0 to 3.001 GHz "3.5mm female lowband load"; 5 sliding load m 2.99 GHz to 999 GHz "3.5mm male sliding load"; 13 sliding load f 2.99 GHz to 999 GHz "3.5mm female sliding load" | 2 15; 1 7; 3 6 5 14 12 13; 4 |
| 85052D | "Keysight Economy Calibration Kit" | 3.5mm | 1 short m "3.5mm male short"; 2 open m "3.5mm male open"; 3 load m "3.5mm male broadband load"; 4 thru m "Flush thru"; 7 short f "3.5mm female short"; 14 load f "3.5mm female broadband load"; 15 open f "3.5mm female open" | 2 15; 1 7; 3 14; 4 |
| 85056D | "Keysight Economy Calibration Kit" | 2.4mm | 7 short f "2.4mm female short"; 1 short m "2.4mm male short"; 6 open f "2.4mm female open"; 2 open m "2.4mm male open"; 5 load f "2.4mm female broadband load"; 3 load m "2.4mm male broadband load"; 4 thru m "Defined thru" | 2 6; 1 7; 3 5; 4 |
| 85520A | "Keysight (m) 4-in-1 Calibration Kit" | 3.5mm | 1 short m "3.5mm male short"; 2 open m "3.5mm male open"; 3 load m "3.5mm male broadband load"; 4 thru m "Defined thru M-M" | 2; 1; 3; 4 |
| 85521A | "Keysight (f) 4-in-1 Calibration Kit" | 3.5mm | 1 short f "3.5mm female short"; 2 open f "3.5mm female open"; 3 load f "3.5mm female broadband load"; 4 thru m "Defined thru F-F" | 2; 1; 3; 4 |
| 85561A | "Keysight 4-in-1 (f) Calibration Kit" | 2.92mm | 1 open f "2.92mm female open"; 2 short f "2.92mm female short"; 3 load f "2.92mm female load"; 4 thru f "Defined thru (f-f)" | 1; 2; 3; 4 |
| 85562A | "Keysight 4-in-1 (m) Calibration Kit" | 2.92mm | 1 open m "2.92mm male open"; 2 short m "2.92mm male short"; 3 load m "2.92mm male load"; 4 thru m "Defined thru (m-m)" | 1; 2; 3; 4 |
| 85563A | "Keysight 4-in-1 (f) Calibration Kit" | 2.4mm | 6 open f 0 to 100 GHz "2.4mm female open"; 7 short f 0 to 100 GHz "2.4mm female short"; 5 load f 0 to 100 GHz "2.4mm female broadband load"; 4 thru f 0 to 100 GHz "Flush thru" | 6; 7; 5; 4 |
| 85564A | "Keysight 4-in-1 (m) Calibration Kit" | 2.4mm | 1 short m "2.4mm male short"; 2 open m "2.4mm male open"; 3 load m "2.4mm load"; 4 thru m "Flush thru" | 2; 1; 3; 4 |
| 8770CK40 | "Maury SOLT Calibration Kit" | 2.92mm | 1 short f 0 to 100 GHz "8771F4 Female Short"; 2 open f 0 to 100 GHz "8773A4 Female Open"; 3 load f 0 to 100 GHz "8775A4 Broadband Female Load"; 4 thru m 0 to 100 GHz "Flush Thru"; 5 short m 0 to 100 GHz "8772F4 Male Short"; 6 open m 0 to 100 GHz "8773B4 Male Open"; 7 load m 0 to 100 GHz "8775B4 Broadband Male Load" | 2 6; 1 5; 3 7; 4 |
| KV-KT40F-MSOTS3 | "Kelvane 4-in-1 (f) Polynomial Calibration Kit" | 2.92mm | 1 short f "Short"; 2 open f "Open"; 3 load f "Load"; 4 thru f "Defined Thru (f-f)" | 2; 1; 3; 4 |
| KV-KT40M-MSOTS3 | "Kelvane 4-in-1 (m) Polynomial Calibration Kit" | 2.92mm | 1 short m "Short"; 2 open m "Open"; 3 load m "Load"; 4 thru m "Defined Thru (m-m)" | 2; 1; 3; 4 |
| uCal | "Maury Microwave Automated Cal Module" | Other | none | -; -; -; - |
)table";

// kit and IDs | type | Delay | Loss | C0 | C1 | C2 | C3 | L0 | L1 | L2 | L3
const char* const kModelTable = R"table(
| 02K34R-MSOTS3 1, 02S34R-MSOTS3 1, KV-KT40F-MSOTS3 1, KV-KT40M-MSOTS3 1 | short | 28.353 | 2.4 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 |
| 02K34R-MSOTS3 2, KV-KT40F-MSOTS3 2 | open | 28.353 | 2.4 | -2.3 | -2200 | 93 | -1.1 | 0 | 0 | 0 | 0 |
| 02K34R-MSOTS3 4, KV-KT40F-MSOTS3 4 | thru | 64.846 | 2.7 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 |
| 02S34R-MSOTS3 2, KV-KT40M-MSOTS3 2 | open | 28.353 | 2.4 | -10.6 | -1130 | 52 | -0.6 | 0 | 0 | 0 | 0 |
| 02S34R-MSOTS3 4, KV-KT40M-MSOTS3 4 | thru | 82.157 | 2.7 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 |
| 03K30R-MSOTS3 1 | short | 33.356 | 2.36 | 0 | 0 | 0 | 0 | -44 | 3700 | -250 | 5 |
| 03K30R-MSOTS3 2 | open | 33.356 | 2.2 | -17.5 | -2000 | 140 | -2.7 | 0 | 0 | 0 | 0 |
| 03K30R-MSOTS3 4, 03S30R-MSOTS3 4 | thru | 84.058 | 2.51 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 |
| 03S30R-MSOTS3 1 | short | 33.356 | 2.36 | 0 | 0 | 0 | 0 | -39 | 2200 | -150 | 3 |
| 03S30R-MSOTS3 2 | open | 33.356 | 2.2 | -17 | -2000 | 147 | -3 | 0 | 0 | 0 | 0 |
| 7950CK40 1 | short | 16.95 | 2.6172 | 0 | 0 | 0 | 0 | -13.768 | 1770.4244 | -53.4641 | 0.4679 |
| 7950CK40 2 | open | 14.8903 | 3.9667 | 39.4671 | 49.8046 | -5.8029 | 0.2417 | 0 | 0 | 0 | 0 |
| 7950CK40 5 | short | 16.95 | 1.857 | 0 | 0 | 0 | 0 | -7.0462 | 759.5828 | -17.5858 | 0.0864 |
| 7950CK40 6 | open | 14.8903 | 3.3654 | 39.4911 | 138.8213 | -10.2131 | 0.2922 | 0 | 0 | 0 | 0 |
| 8050CK40 1 | short | 16.6535 | 1.5989 | 0 | 0 | 0 | 0 | 8.1344 | -716.4457 | 58.1902 | -1.1408 |
| 8050CK40 2 | open | 14.5517 | 3.1023 | 52.8301 | 1136.2844 | -70.287 | 1.7876 | 0 | 0 | 0 | 0 |
| 8050CK40 5 | short | 16.6535 | 1.8992 | 0 | 0 | 0 | 0 | 14.6818 | -2222.7208 | 115.6479 | -1.7013 |
| 8050CK40 6 | open | 14.5517 | 2.9161 | 49.7424 | 1254.2466 | -67.5514 | 1.5708 | 0 | 0 | 0 | 0 |
| 85052B 1, 85052B 7, 85052D 1, 85052D 7 | short | 31.785 | 2.36 | 0 | 0 | 0 | 0 | 2.0765 | -108.54 | 2.1705 | -0.01 |
| 85052B 2, 85052B 15, 85052D 2, 85052D 15 | open | 29.243 | 2.2 | 49.433 | -310.13 | 23.168 | -0.15966 | 0 | 0 | 0 | 0 |
| 85056D 7, 85056D 1 | short | 22.548 | 3.554 | 0 | 0 | 0 | 0 | 2.1636 | -146.35 | 4.0443 | -0.0363 |
| 85056D 6, 85056D 2 | open | 20.837 | 3.23 | 29.722 | 165.78 | -3.5386 | 0.071 | 0 | 0 | 0 | 0 |
| 85056D 4 | thru | 0 | 3.554 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 |
| 85520A 1 | short | 30.508 | 1.8 | 0 | 0 | 0 | 0 | 4.645 | -331 | 10.8 | -0.12 |
| 85520A 2 | open | 30.765 | 1.8 | -0.11 | 6 | -4.39 | 0.179 | 0 | 0 | 0 | 0 |
| 85520A 4 | thru | 115.888 | 1.8 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 |
| 85521A 1 | short | 30.581 | 1.8 | 0 | 0 | 0 | 0 | -8.424 | 2912 | -217 | 4.51 |
| 85521A 2 | open | 31.823 | 1.8 | 3.695 | -625.6 | -2.2 | 0.104 | 0 | 0 | 0 | 0 |
| 85521A 4 | thru | 115.881 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 |
| 85561A 1 | open | 31.522 | 2.309 | 3.7458 | -609.26 | 21.172 | -0.14373 | 0 | 0 | 0 | 0 |
| 85561A 2 | short | 31.288 | 2.046 | 0 | 0 | 0 | 0 | 1.5918 | -596.22 | 27.315 | -0.42643 |
| 85561A 4 | thru | 116.114 | 2.5 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 |
| 85562A 1 | open | 31.288 | 2.309 | 2.1868 | 310.6 | -18.4723 | 0.37014 | 0 | 0 | 0 | 0 |
| 85562A 2 | short | 31.288 | 2.046 | 0 | 0 | 0 | 0 | 2.6109 | -1018.47 | 51.738 | -0.77377 |
| 85562A 4 | thru | 116.1 | 2.5 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 |
| 85563A 6 | open | 2.0837 | 3.23 | 29.72 | 165.78 | -3.5386 | 0.071 | 0 | 0 | 0 | 0 |
| 85563A 7, 85564A 1 | short | 2.2548 | 3.554 | 0 | 0 | 0 | 0 | 2.1636 | -146.35 | 4.0443 | -0.0363 |
| 85564A 2 | open | 2.0837 | 3.23 | 29.722 | 165.78 | -3.5386 | 0.071 | 0 | 0 | 0 | 0 |
| 8770CK40 1 | short | 16.9588 | 1.7877 | 0 | 0 | 0 | 0 | -17.3052 | 1030.0272 | -47.5966 | 0.5894 |
| 8770CK40 2 | open | 15.9075 | 2.9263 | 31.8097 | -829.2704 | 36.655 | -0.3125 | 0 | 0 | 0 | 0 |
| 8770CK40 3 | load | 0 | 2.357 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 |
| 8770CK40 5 | short | 16.9588 | 1.3758 | 0 | 0 | 0 | 0 | -10.7477 | -124.396 | 3.8445 | -0.0442 |
| 8770CK40 6 | open | 15.9076 | 2.0389 | 23.2403 | 184.8151 | -9.5646 | 0.2607 | 0 | 0 | 0 | 0 |
| 8770CK40 7 | load | 0 | 1.7073 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 |
)table";

struct StandardRow {
    int id = 0;
    VNAStandard type = VNAStandardShort;
    VNAGender gender = VNAGenderMale;
    double fmin = 0.0;
    double fmax = 999e9;
    QString description;
    double model[10] = {};  // Delay, Loss, C0..C3, L0..L3
};

struct KitRow {
    QString name;
    QString description;
    VNAConnector connector = VNAConnectorOther;
    QList<StandardRow> standards;
    QList<int> classes[CalClassCount];
};

double Number(const QString& text)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    EXPECT_TRUE(ok) << text.toStdString();
    return v;
}

VNAStandard TypeFromText(const QString& text)
{
    static const QStringList names = {"short", "open", "load", "thru", "data", "sliding load"};
    const int i = names.indexOf(text.trimmed());
    EXPECT_GE(i, 0) << text.toStdString();
    return static_cast<VNAStandard>(i);
}

QList<QStringList> Rows(const char* table)
{
    QList<QStringList> rows;
    for (const QString& line : QString::fromUtf8(table).split('\n', Qt::SkipEmptyParts)) {
        QStringList cells = line.split('|');
        cells = cells.mid(1, cells.size() - 2);  // inside the outer bars
        for (QString& c : cells)
            c = c.trimmed();
        rows.append(cells);
    }
    return rows;
}

QString Unquote(const QString& text)
{
    EXPECT_TRUE(text.startsWith('"') && text.endsWith('"')) << text.toStdString();
    return text.mid(1, text.size() - 2);
}

QList<KitRow> ParseKitTables()
{
    const QRegularExpression stdRe(
        R"re(^(\d+) (short|open|load|thru|sliding load) ([mf])(?: ([\d.]+)(?: GHz)? to ([\d.]+) GHz)? "([^"]*)"$)re");
    QList<KitRow> kits;
    for (const QStringList& cells : Rows(kKitTable)) {
        EXPECT_EQ(cells.size(), 5);
        KitRow kit;
        kit.name = cells[0];
        kit.description = Unquote(cells[1]);
        for (int c : {0, 1, 2, 3, 4, 5, 6, 7, 100}) {
            if (VNAConnectorToString(static_cast<VNAConnector>(c)) == cells[2])
                kit.connector = static_cast<VNAConnector>(c);
        }
        if (cells[3] != "none") {
            for (const QString& text : cells[3].split("; ")) {
                const QRegularExpressionMatch m = stdRe.match(text);
                EXPECT_TRUE(m.hasMatch()) << text.toStdString();
                StandardRow s;
                s.id = m.captured(1).toInt();
                s.type = TypeFromText(m.captured(2));
                s.gender = m.captured(3) == "m" ? VNAGenderMale : VNAGenderFemale;
                if (m.capturedLength(4) > 0) {
                    s.fmin = Number(m.captured(4)) * 1e9;
                    s.fmax = Number(m.captured(5)) * 1e9;
                }
                s.description = m.captured(6);
                kit.standards.append(s);
            }
        }
        const QStringList classes = cells[4].split("; ");
        EXPECT_EQ(classes.size(), CalClassCount);
        for (int c = 0; c < CalClassCount && c < classes.size(); ++c) {
            if (classes[c] == "-")
                continue;
            for (const QString& id : classes[c].split(' '))
                kit.classes[c].append(id.toInt());
        }
        kits.append(kit);
    }

    for (const QStringList& cells : Rows(kModelTable)) {
        EXPECT_EQ(cells.size(), 12);
        for (const QString& item : cells[0].split(", ")) {
            const int space = item.lastIndexOf(' ');
            const QString kitName = item.left(space);
            const int id = item.mid(space + 1).toInt();
            bool found = false;
            for (KitRow& kit : kits) {
                for (StandardRow& s : kit.standards) {
                    if (kit.name != kitName || s.id != id)
                        continue;
                    found = true;
                    EXPECT_EQ(s.type, TypeFromText(cells[1])) << item.toStdString();
                    for (int k = 0; k < 10; ++k)
                        s.model[k] = Number(cells[2 + k]);
                }
            }
            EXPECT_TRUE(found) << item.toStdString();
        }
    }
    return kits;
}

QString ResourcePath(const QString& name)
{
    return systemCalKitFolder + "/" + name + calKitFileExt;
}

TEST(BuiltInCalKits, EveryKitLoadsAsPublished)
{
    const QList<KitRow> kits = ParseKitTables();
    ASSERT_EQ(kits.size(), 19);
    for (const KitRow& row : kits) {
        SCOPED_TRACE(row.name.toStdString());
        VNACalKit kit;
        ASSERT_TRUE(LoadCalKit(ResourcePath(row.name), kit));
        EXPECT_EQ(kit.Description, row.description);
        EXPECT_EQ(kit.Connector, row.connector);
        EXPECT_EQ(kit.IsUCal, row.name == "uCal");
        EXPECT_TRUE(kit.IsFactoryUCal);
        ASSERT_EQ(kit.standards.size(), row.standards.size());
        for (int i = 0; i < row.standards.size(); ++i) {
            const CalKitStandardInfo& s = kit.standards[i];
            const StandardRow& r = row.standards[i];
            SCOPED_TRACE(r.id);
            EXPECT_EQ(s.ID, r.id);
            EXPECT_EQ(s.Type, r.type);
            EXPECT_EQ(s.Gender, r.gender);
            EXPECT_EQ(s.FMin, r.fmin);
            EXPECT_EQ(s.FMax, r.fmax);
            EXPECT_EQ(s.Description, r.description);
            EXPECT_EQ(s.UCalPort, 0);
            EXPECT_EQ(s.Z0, 50.0);
            const double model[10] = {s.Delay, s.Loss, s.C0, s.C1, s.C2, s.C3, s.L0, s.L1, s.L2, s.L3};
            for (int k = 0; k < 10; ++k)
                EXPECT_EQ(model[k], r.model[k]) << "model value " << k;
        }
        for (int c = 0; c < CalClassCount; ++c)
            EXPECT_EQ(kit.classes[c], row.classes[c]) << "class " << c;
    }
}

TEST(BuiltInCalKits, OnlyTheModuleKitCarriesModuleKeys)
{
    InitCalKitResources();
    for (const KitRow& row : ParseKitTables()) {
        QSettings raw(ResourcePath(row.name), QSettings::IniFormat);
        ASSERT_EQ(raw.status(), QSettings::NoError) << row.name.toStdString();
        raw.beginGroup("CalKit");
        EXPECT_EQ(raw.value("Version").toInt(), 1);
        const bool module = row.name == "uCal";
        EXPECT_EQ(raw.contains("IsUCal"), module) << row.name.toStdString();
        EXPECT_EQ(raw.contains("IsFactoryUCal"), module) << row.name.toStdString();
        for (const QString& key : raw.allKeys())
            EXPECT_FALSE(key.endsWith("UCalPort")) << row.name.toStdString() << " " << key.toStdString();
    }
}

TEST(BuiltInCalKits, ModuleKitHasNothingToCalibrateWith)
{
    VNACalKit kit;
    ASSERT_TRUE(LoadCalKit(ResourcePath("uCal"), kit));
    EXPECT_TRUE(kit.standards.isEmpty());
    EXPECT_TRUE(kit.IsUCalModule());
    EXPECT_TRUE(kit.UseFactoryCharacterization());
    for (VNACalType t : {VNACalTypeSOLT, VNACalTypeSOL, VNACalTypeSOLR})
        EXPECT_FALSE(kit.CanPerform(t)) << t;

    VNACalKit mechanical;
    ASSERT_TRUE(LoadCalKit(ResourcePath("85052B"), mechanical));
    for (VNACalType t : {VNACalTypeSOLT, VNACalTypeSOL, VNACalTypeSOLR})
        EXPECT_TRUE(mechanical.CanPerform(t)) << t;
}

// The worked examples of the standard models, computed from the shorts and
// opens as the kit files give them: an independent check of their values.
TEST(BuiltInCalKits, ShortsAndOpensReproduceTheWorkedExamples)
{
    const std::complex<double> shortAt2GHz(-0.6912, 0.7171);
    const std::complex<double> openAt2GHz(0.6990, -0.7148);
    for (const char* name : {"85052B", "85052D"}) {
        VNACalKit kit;
        ASSERT_TRUE(LoadCalKit(ResourcePath(name), kit)) << name;
        for (int id : {1, 7, 2, 15}) {
            bool ok = false;
            const CalKitStandardInfo s = kit.GetStandard(id, ok);
            ASSERT_TRUE(ok) << name << " " << id;
            const bool isShort = s.Type == VNAStandardShort;
            const std::complex<double> g = ReflectResponse(s, s.Type, 2e9);
            const std::complex<double> expected = isShort ? shortAt2GHz : openAt2GHz;
            EXPECT_NEAR(g.real(), expected.real(), 5e-5) << name << " " << id;
            EXPECT_NEAR(g.imag(), expected.imag(), 5e-5) << name << " " << id;
            EXPECT_NEAR(std::abs(g), isShort ? 0.9960 : 0.9998, 5e-5) << name << " " << id;
        }
    }
}

} // namespace
