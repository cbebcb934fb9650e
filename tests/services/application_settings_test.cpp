#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <complex>
#include <limits>
#include <memory>
#include <iterator>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include <QBitArray>
#include <QByteArray>
#include <QDateTime>
#include <QLineF>
#include <QRect>
#include <QSizeF>
#include <QUrl>
#include <QUuid>
#include <QSettings>
#include <QVariantMap>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include "application_settings.h"
#include "settings_file_check.h"

namespace {

using cplx = std::complex<double>;

class SettingsFile : public ::testing::Test {
protected:
    QString Path(const QString& name = QStringLiteral("store.ini")) const { return dir.filePath(name); }

    QByteArray FileText(const QString& name = QStringLiteral("store.ini")) const
    {
        QFile f(Path(name));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll();
    }

    // Writes a raw value under key through the wrapped settings object, as a
    // damaged or hand-edited file would hold it.
    void Store(const QString& key, const QVariant& value)
    {
        ApplicationSettings s(Path());
        s.settings.setValue(key, value);
    }

    QTemporaryDir dir;
};

enum class Colour { Red = 0, Green = 7 };

// The value rounded to single precision. The volatile store keeps GCC 12's
// SLP vectoriser from dropping a narrowing followed by a widening.
double ToSingle(double d)
{
    volatile float f = static_cast<float>(d);
    return static_cast<double>(f);
}

TEST_F(SettingsFile, RoundTripThroughAFreshInstance)
{
    const QVector<double> freqs{40e6, 1.0 / 3.0, -0.0, 1e-300, 39.999e9};
    const QVector<cplx> data{{0.1, -0.2}, {1.0 / 3.0, 2.0 / 3.0}, {-1e-3, 12345.678}, {0.0, 0.0}};
    {
        ApplicationSettings s(Path());
        s.Save("TopInt", 42);
        s.BeginGroup("Outer");
        s.Save("Flag", true);
        s.Save("Off", false);
        s.Save("Ratio", 0.1);
        s.Save("Freq", 40e6);
        s.Save("Name", QStringLiteral("a, \"quoted\" = text; with\\backslash"));
        s.Save("Literal", "plain");
        s.Save("Tint", Colour::Green);
        s.BeginGroup("Inner");
        s.Save("Freqs", freqs);
        s.Save("Data", data);
        s.EndGroup();
        s.BeginWriteArray("Guessed", -1);
        for (int i = 0; i < 3; ++i) {
            s.SetArrayIndex(i);
            s.Save("V", i * 10);
            s.BeginWriteArray("Sub", 2);
            for (int k = 0; k < 2; ++k) {
                s.SetArrayIndex(k);
                s.Save("W", QString("%1.%2").arg(i).arg(k));
            }
            s.EndArray();
        }
        s.EndArray();
        s.BeginWriteArray("Given", 5);
        s.SetArrayIndex(1);
        s.Save("X", 2.5);
        s.EndArray();
        s.SaveList("Ints", {3, -1, 7});
        s.EndGroup();
        EXPECT_EQ(s.Sync(), QSettings::NoError);
    }

    ApplicationSettings r(Path());
    int topInt = 0;
    r.Load("TopInt", topInt);
    EXPECT_EQ(topInt, 42);
    r.BeginGroup("Outer");
    bool flag = false, off = true;
    double ratio = 0, freq = 0;
    QString name, literal;
    Colour tint = Colour::Red;
    r.Load("Flag", flag);
    r.Load("Off", off);
    r.Load("Ratio", ratio);
    r.Load("Freq", freq);
    r.Load("Name", name);
    r.Load("Literal", literal);
    r.Load("Tint", tint);
    EXPECT_TRUE(flag);
    EXPECT_FALSE(off);
    EXPECT_EQ(ratio, 0.1);
    EXPECT_EQ(freq, 40e6);
    EXPECT_EQ(name, QStringLiteral("a, \"quoted\" = text; with\\backslash"));
    EXPECT_EQ(literal, QStringLiteral("plain"));
    EXPECT_EQ(tint, Colour::Green);

    r.BeginGroup("Inner");
    QVector<double> freqsBack;
    QVector<cplx> dataBack;
    r.Load("Freqs", freqsBack);
    r.Load("Data", dataBack);
    r.EndGroup();
    ASSERT_EQ(freqsBack.size(), freqs.size());
    for (int i = 0; i < freqs.size(); ++i) {
        EXPECT_EQ(freqsBack[i], freqs[i]);
        EXPECT_EQ(std::signbit(freqsBack[i]), std::signbit(freqs[i]));
    }
    ASSERT_EQ(dataBack.size(), data.size());
    for (int i = 0; i < data.size(); ++i) {
        EXPECT_EQ(dataBack[i].real(), ToSingle(data[i].real()));
        EXPECT_EQ(dataBack[i].imag(), ToSingle(data[i].imag()));
    }

    ASSERT_EQ(r.BeginReadArray("Guessed"), 3);
    for (int i = 0; i < 3; ++i) {
        r.SetArrayIndex(i);
        int v = -1;
        r.Load("V", v);
        EXPECT_EQ(v, i * 10);
        ASSERT_EQ(r.BeginReadArray("Sub"), 2);
        for (int k = 0; k < 2; ++k) {
            r.SetArrayIndex(k);
            QString w;
            r.Load("W", w);
            EXPECT_EQ(w, QString("%1.%2").arg(i).arg(k));
        }
        r.EndArray();
    }
    r.EndArray();

    ASSERT_EQ(r.BeginReadArray("Given"), 5);
    r.SetArrayIndex(1);
    double x = 0;
    r.Load("X", x);
    EXPECT_EQ(x, 2.5);
    r.EndArray();

    QList<int> ints{99};
    r.LoadList("Ints", ints);
    EXPECT_EQ(ints, (QList<int>{3, -1, 7}));
    r.EndGroup();

    // Keys carry 1-based element numbers in the file.
    EXPECT_EQ(r.Load("Outer/Guessed/3/Sub/2/W").toString(), QStringLiteral("2.1"));
    EXPECT_EQ(r.Load("Outer/Guessed/size").toInt(), 3);
}

TEST_F(SettingsFile, IntegerListLinesInTheFile)
{
    {
        ApplicationSettings s(Path());
        s.BeginGroup("CalKit");
        s.BeginGroup("KitClasses");
        s.BeginGroup("SOLT");
        s.SaveList("Open", {2, 5});
        s.EndGroup();
        s.EndGroup();
        s.EndGroup();
    }
    const QByteArray text = FileText();
    const QByteArray expected = "[CalKit]\n"
                                "KitClasses\\SOLT\\Open\\1\\0=2\n"
                                "KitClasses\\SOLT\\Open\\2\\1=5\n"
                                "KitClasses\\SOLT\\Open\\size=2\n";
    EXPECT_TRUE(text.contains(expected)) << text.constData();
}

TEST_F(SettingsFile, ScalarFormsInTheFile)
{
    {
        ApplicationSettings s(Path());
        s.BeginGroup("Stimulus");
        s.Save("Start", 40e6);
        s.Save("Enabled", true);
        s.Save("Points", 201);
        s.EndGroup();
        s.Save("Top", 1);
    }
    const QByteArray text = FileText();
    EXPECT_TRUE(text.contains("[General]\nTop=1\n")) << text.constData();
    EXPECT_TRUE(text.contains("[Stimulus]\nEnabled=true\nPoints=201\nStart=4e+07\n")) << text.constData();
}

TEST_F(SettingsFile, BlobsAreLittleEndianWithoutHeader)
{
    ApplicationSettings s(Path());
    s.Save("D", QVector<double>{1.0, -2.0});
    s.Save("C", QVector<cplx>{{1.0, -2.0}});
    EXPECT_EQ(s.Load("D").toByteArray(),
              QByteArray::fromHex("000000000000f03f00000000000000c0"));
    EXPECT_EQ(s.Load("C").toByteArray(), QByteArray::fromHex("0000803f000000c0"));
}

TEST_F(SettingsFile, BlobRules)
{
    struct Case {
        const char* what;
        bool present;
        QVariant stored;
        int doubles;  // expected size of the double vector after Load
        int points;   // expected size of the complex vector after Load
    };
    const QByteArray twelve = QByteArray::fromHex("000000000000f03f") + QByteArray(4, '\x7f');
    const Case cases[] = {
        {"absent key keeps", false, {}, 3, 3},
        {"empty blob keeps", true, QByteArray(), 3, 3},
        {"empty text keeps", true, QString(), 3, 3},
        {"5 bytes empties", true, QByteArray(5, '\x01'), 0, 0},
        {"12 bytes gives one element", true, twelve, 1, 1},
        {"text is read as its bytes", true, QStringLiteral("abcdefgh"), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(Path());
        if (c.present)
            Store("K", c.stored);
        ApplicationSettings s(Path());
        QVector<double> d{7, 8, 9};
        QVector<cplx> z{{1, 1}, {2, 2}, {3, 3}};
        s.Load("K", d);
        s.Load("K", z);
        EXPECT_EQ(d.size(), c.doubles);
        EXPECT_EQ(z.size(), c.points);
    }

    Store("K", twelve);
    ApplicationSettings s(Path());
    QVector<double> d;
    s.Load("K", d);
    ASSERT_EQ(d.size(), 1);
    EXPECT_EQ(d[0], 1.0);
}

// Large byte arrays bypass Qt's writer and parser: a file written through the
// store is byte for byte the file Qt writes for the same values, and Qt's file
// reads back the same bytes. The blobs hold every byte value, the escapes Qt
// chains after "\x" and "\0" (hex digits after them), values Qt quotes and
// values it does not, below and above the size that bypasses Qt.
TEST_F(SettingsFile, LargeByteArraysAreWrittenAndReadAsQtDoes)
{
    std::srand(5);
    QByteArray random(5000, '\0');
    for (char& c : random)
        c = char(std::rand() & 0xFF);
    QByteArray chains;
    for (int c = 0; c < 256; ++c)
        chains += char(c) + QByteArray("0aF9g") + char(c) + '\0' + "7x" + char(c);
    QByteArray unquoted;
    for (int i = 0; i < 3000; ++i)
        unquoted += "ab 1\x01" "f\\\"Z"[i % 10];
    const QByteArray quoted = QByteArray(2000, '=') + ';' + ',';
    const QVariantMap values = {{"A/random", random},  {"A/chains", chains}, {"B/unquoted", unquoted},
                                {"B/quoted", quoted},  {"B/small", random.left(100)},
                                {"C/edge", random.left(1024)}, {"top", chains.left(1023)},
                                {"A/number", 3}};
    {
        QSettings qt(Path("qt.ini"), QSettings::IniFormat);
        for (auto it = values.begin(); it != values.end(); ++it)
            qt.setValue(it.key(), it.value());
    }
    {
        ApplicationSettings ours(Path("ours.ini"));
        for (auto it = values.begin(); it != values.end(); ++it)
            ours.settings.setValue(it.key(), it.value());
        ASSERT_EQ(ours.Sync(), QSettings::NoError);
        for (auto it = values.begin(); it != values.end(); ++it)
            EXPECT_EQ(ours.Load(it.key()), it.value()) << qPrintable(it.key());
    }
    EXPECT_EQ(FileText("ours.ini"), FileText("qt.ini"));

    ApplicationSettings read(Path("qt.ini"));
    EXPECT_EQ(read.Status(), QSettings::NoError);
    for (auto it = values.begin(); it != values.end(); ++it)
        EXPECT_EQ(read.Load(it.key()).toByteArray(), it.value().toByteArray()) << qPrintable(it.key());
    // Saved again unchanged, the file stays as it was.
    read.settings.setValue("A/number", 3);
    ASSERT_EQ(read.Sync(), QSettings::NoError);
    EXPECT_EQ(FileText("qt.ini"), FileText("ours.ini"));
}

// Large vectors are written as Qt writes their little-endian images (the
// writer's form from before they were kept as vectors), over more than one
// piece of output and escape run, and the file holds them as they were
// when saved, whatever happens to the vectors before the sync.
TEST_F(SettingsFile, LargeVectorsAreWrittenAsQtWritesTheirImages)
{
    std::srand(11);
    const auto word = [] { return quint64(std::rand()) << 42 ^ quint64(std::rand()) << 21 ^ quint64(std::rand()); };
    QVector<double> doubles(60000);
    QByteArray doubleImage;
    for (double& d : doubles) {
        const quint64 bits = word();
        std::memcpy(&d, &bits, 8);
        const quint64 little = qToLittleEndian(bits);
        doubleImage.append(reinterpret_cast<const char*>(&little), 8);
    }
    QVector<cplx> complexes(20000);
    QByteArray complexImage;
    for (cplx& c : complexes) {
        quint32 parts[2] = {quint32(word()), quint32(word())};
        float f[2];
        for (int i = 0; i < 2; ++i) {
            // A signalling NaN would come back quiet from double.
            if ((parts[i] & 0x7f800000u) == 0x7f800000u)
                parts[i] |= 0x00400000u;
            std::memcpy(&f[i], &parts[i], 4);
            const quint32 little = qToLittleEndian(parts[i]);
            complexImage.append(reinterpret_cast<const char*>(&little), 4);
        }
        c = {f[0], f[1]};  // exact in single precision
    }
    // A hex escape at the end of one run of escapes, a digit at the start of the next.
    QByteArray runs(70000, 'q');
    runs[65535] = '\xff';
    runs[65536] = 'a';
    const QVector<double> small{1.0, 2.5, -3.0};
    const QVariantMap images = {{"A/doubles", doubleImage}, {"A/complex", complexImage}, {"B/runs", runs},
                                {"B/doubles", doubleImage.left(8000)}};
    {
        ApplicationSettings ours(Path("ours.ini"));
        ours.Save("A/doubles", doubles);
        ours.Save("A/complex", complexes);
        ours.settings.setValue("B/runs", runs);
        ours.BeginGroup("B");
        ours.Save("doubles", doubles.mid(0, 1000));
        ours.Save("small", small);
        ours.EndGroup();
        doubles[0] = 1.0;
        complexes.fill(cplx(2.0, 3.0));
        ASSERT_EQ(ours.Sync(), QSettings::NoError);
        for (auto it = images.begin(); it != images.end(); ++it)
            EXPECT_EQ(ours.Load(it.key()).toByteArray(), it.value().toByteArray()) << qPrintable(it.key());
    }
    {
        QSettings qt(Path("qt.ini"), QSettings::IniFormat);
        for (auto it = images.begin(); it != images.end(); ++it)
            qt.setValue(it.key(), it.value());
        qt.setValue("B/small", QByteArray::fromHex("000000000000f03f0000000000000440000000000000" "08c0"));
    }
    EXPECT_GT(FileText("qt.ini").size(), 1 << 20);
    EXPECT_EQ(FileText("ours.ini"), FileText("qt.ini"));
}

// A store as a calibration or channel file fills it, in small sizes: large
// vectors and byte arrays (kept out of Qt's text), small ones (in it), and
// values of every other kind the program writes.
void WriteSample(ApplicationSettings& s)
{
    s.Save("Version", 3);
    s.Save("Name", "Cal A; port 1, thru=flush");
    s.BeginGroup("Stimulus");
    s.Save("Start", 1e6);
    s.Save("Stop", 6e9);
    s.Save("Points", 201);
    QVector<double> freq(201);
    for (int k = 0; k < freq.size(); ++k)
        freq[k] = 1e6 + k * (6e9 - 1e6) / 200.0;
    s.Save("Freq", freq);
    s.EndGroup();
    s.BeginWriteArray("Terms", 3);
    for (int i = 0; i < 3; ++i) {
        s.SetArrayIndex(i);
        QVector<cplx> data(401);
        for (int k = 0; k < data.size(); ++k)
            data[k] = cplx(double(k * (i + 1)) / 7.0 - 20.0, -double(k) / (13.0 + i));
        s.Save("Data", data);
        s.Save("Small", data.mid(0, 50));
        s.Save("Enabled", i != 1);
    }
    s.EndArray();
    s.SaveList("Ports", {1, 2});
    QByteArray raw;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 256; ++c)
            raw += char(c);
    s.settings.setValue("Raw", raw);
}

// A file such a store writes is byte for byte the committed one, which an
// earlier version of the store wrote (older files and other readers depend
// on the form), also when the store replaces a file it does not read.
TEST_F(SettingsFile, WrittenFileStaysAsItWas)
{
    QFile fixture(QStringLiteral(TB_TEST_DATA_DIR "/settings/sample_store.ini"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray before = fixture.readAll();
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacing" : "cleared");
        {
            QFile f(Path());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("[Old]\nKey=1\nBlob=@ByteArray(" + QByteArray(2000, 'o') + ")\n");
        }
        {
            auto s = replacing ? std::make_unique<ApplicationSettings>(Path(), ApplicationSettings::Replace)
                               : std::make_unique<ApplicationSettings>(Path());
            if (!replacing)
                s->Clear();
            WriteSample(*s);
            ASSERT_EQ(s->Sync(), QSettings::NoError);
        }
        EXPECT_EQ(FileText(), before);
    }
}

// A large byte array written in a form Qt's writer does not produce (a hex
// escape with a third digit, upper-case digits) is read as Qt reads it.
TEST_F(SettingsFile, LargeByteArraysInOtherFormsReadAsQtReadsThem)
{
    QFile f(Path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[G]\nthree=@ByteArray(" + QByteArray("\\x041").repeated(600) + ")\nupper=@ByteArray(" +
            QByteArray("\\xFF").repeated(1500) + ")\nplain=@ByteArray(" + QByteArray(1500, 'q') + ")\n");
    f.close();
    ApplicationSettings s(Path());
    EXPECT_EQ(s.Load("G/three").toByteArray(), QByteArray(600, 'A'));
    EXPECT_EQ(s.Load("G/upper").toByteArray(), QByteArray(1500, '\xff'));
    EXPECT_EQ(s.Load("G/plain").toByteArray(), QByteArray(1500, 'q'));
}

// A store given the file's bytes reads them as the store that reads the
// file; a file that holds other bytes at the next sync counts as changed.
TEST_F(SettingsFile, BytesGivenReadAsTheFile)
{
    const QByteArray text = "[G]\nKey=3\nBlob=@ByteArray(" + QByteArray(2000, 'b') + ")\n";
    {
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    ApplicationSettings fromFile(Path());
    ApplicationSettings given(Path("absent.ini"), text);
    EXPECT_EQ(given.Status(), QSettings::NoError);
    for (const char* key : {"G/Key", "G/Blob"})
        EXPECT_EQ(given.Load(key), fromFile.Load(key)) << key;

    ApplicationSettings other(Path(), "[G]\nKey=4\n");
    EXPECT_EQ(other.Load("G/Key").toInt(), 4);
    other.Save("G/New", 1);
    ASSERT_EQ(other.Sync(), QSettings::NoError);
    EXPECT_EQ(other.Load("G/Key").toInt(), 3);
    EXPECT_EQ(other.Load("G/Blob").toByteArray(), QByteArray(2000, 'b'));
    EXPECT_TRUE(FileText().contains("New=1"));
    EXPECT_FALSE(QFileInfo::exists(Path("absent.ini")));
}

// Values near the writer's form of a large byte array, each off by one
// unit, read as Qt reads them (the store takes only the exact form for itself).
TEST_F(SettingsFile, LargeByteArraysNearTheWrittenFormReadAsQtReadsThem)
{
    const QByteArray body(1500, 'q');
    // Units of the escaped text, each placed within the value and at its end.
    const QByteArray units[] = {
        "\\x1a",          // a control byte, as written
        "\\x7\\x37",      // a digit after an escape, as written
        "\\x1\\x61",      // a letter digit after an escape, as written
        "\\x1a\\x05",     // two digits for a byte below 16
        "\\x1a5",         // a digit the writer escapes after an escape
        "\\x37",          // a digit escaped with no escape before it
        "\\x41",          // a printable byte escaped
        "\\x4A",          // an upper-case digit
        "\\x0",           // a zero the writer names
        "\\x9",           // a tab the writer names
        "\\q",            // an escape Qt drops
        "\\x",            // an escape without digits
        "\\xg1",          // the same, a letter after it
        "\\0\\x41",       // a letter after a zero, escaped as written
        "\\0A",           // the same, not escaped
        "\\\\\\\"",       // a backslash and a quote, as written
    };
    QVector<QByteArray> forms;
    for (const QByteArray& unit : units) {
        forms.append("@ByteArray(" + body + unit + ")");
        forms.append("@ByteArray(" + body + unit + body + ")");
    }
    forms += {
        "@ByteArray(" + body + ")",                        // the written form itself
        "@ByteArray(" + body + "\\)",                     // a backslash at the end
        "@ByteArray(" + body + "\"" + ")",                // a bare quote
        "\"@ByteArray(" + body + ")\"",                    // quoted with nothing to quote
        "@ByteArray(" + body + ";)",                       // a comment begins unquoted
        "@ByteArray(" + body + "=x)",                      // an "=" unquoted
        "\"@ByteArray(" + body + "=x)\"",                  // the same, quoted: the written form
        "@ByteArray(" + body + ") ",                       // a space after the value
        "@ByteArray(" + body + ")\r",                      // a line ended by CR LF
        "@ByteArray(" + body + ")\rx=2",                   // a line ended by CR alone
        "@ByteArray(" + body + "\\\n)",                   // a line break escaped
    };
    int n = 0;
    for (const QByteArray& form : forms) {
        SCOPED_TRACE(form.right(12).constData());
        const QString name = QStringLiteral("near%1.ini").arg(++n);
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[G]\nv=" + form + "\nsub\\v=" + form + "\nafter=1\n");
        f.close();
        QFile::copy(Path(name), Path(name + ".qt"));
        const QSettings qt(Path(name + ".qt"), QSettings::IniFormat);
        ApplicationSettings ours(Path(name));
        EXPECT_EQ(ours.Load("G/v").userType(), qt.value("G/v").userType());
        EXPECT_EQ(ours.Load("G/v").toByteArray(), qt.value("G/v").toByteArray());
        EXPECT_EQ(ours.Load("G/sub/v").toByteArray(), qt.value("G/sub/v").toByteArray());
        EXPECT_EQ(ours.Load("G/after").toByteArray(), qt.value("G/after").toByteArray());
    }
}

TEST_F(SettingsFile, NarrowingBeyondTheFloatRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const QVector<cplx> in{{1e300, -1e300}, {nan, inf}, {1e-50, -1e-50}};
    ApplicationSettings s(Path());
    s.Save("C", in);
    QVector<cplx> out;
    s.Load("C", out);
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(out[0].real(), inf);
    EXPECT_EQ(out[0].imag(), -inf);
    EXPECT_TRUE(std::isnan(out[1].real()));
    EXPECT_EQ(out[1].imag(), inf);
    EXPECT_EQ(out[2].real(), 0.0);
    EXPECT_TRUE(std::signbit(out[2].imag()));
}

TEST_F(SettingsFile, AbsentAndUnconvertibleKeys)
{
    {
        ApplicationSettings s(Path());
        s.settings.setValue("IntText", "12abc");
        s.settings.setValue("DoubleText", "1,5");
        s.settings.setValue("Exp", "2.5e3");
        s.settings.setValue("Empty", "");
        s.settings.setValue("Zero", "0");
        s.settings.setValue("False", "FaLsE");
        s.settings.setValue("Yes", "yes");
    }
    ApplicationSettings s(Path());
    struct IntCase { const char* key; int before; int after; };
    for (const IntCase& c : {IntCase{"IntText", 5, 0}, IntCase{"Absent", 5, 5}, IntCase{"Zero", 5, 0},
                             IntCase{"Empty", 5, 0}}) {
        int v = c.before;
        s.Load(c.key, v);
        EXPECT_EQ(v, c.after) << c.key;
    }
    struct DoubleCase { const char* key; double before; double after; };
    for (const DoubleCase& c : {DoubleCase{"DoubleText", 9.0, 0.0}, DoubleCase{"Exp", 9.0, 2500.0},
                                DoubleCase{"IntText", 9.0, 0.0}, DoubleCase{"Absent", 9.0, 9.0}}) {
        double v = c.before;
        s.Load(c.key, v);
        EXPECT_EQ(v, c.after) << c.key;
    }
    struct BoolCase { const char* key; bool before; bool after; };
    for (const BoolCase& c : {BoolCase{"Empty", true, false}, BoolCase{"Zero", true, false},
                              BoolCase{"False", true, false}, BoolCase{"Yes", false, true},
                              BoolCase{"Absent", true, true}}) {
        bool v = c.before;
        s.Load(c.key, v);
        EXPECT_EQ(v, c.after) << c.key;
    }
    QString text = "kept";
    s.Load("Absent", text);
    EXPECT_EQ(text, QStringLiteral("kept"));
    EXPECT_FALSE(s.Load("Absent").isValid());
    EXPECT_EQ(s.Load("Zero").toString(), QStringLiteral("0"));
}

// Every key asked for, in every group and array element, reads as Qt's own
// QSettings reads it from a copy of the file: keys that are present but
// empty or invalid, keys differing only in case, keys Qt unescapes or trims,
// a key that is also a group. Again with changes waiting for the sync, and
// (for a file that Qt writes back as it read it) after the sync, after a
// removal, and after a sync from inside a group.
TEST_F(SettingsFile, EveryKeyReadsAsQtReadsIt)
{
    const QByteArray plain =
        "Top=1\n"
        "Empty=\n"
        "[G]\n"
        "Name=x\n"
        "name=lower\n"
        "Blank=\n"
        "Inv=@Invalid()\n"
        "Str=@String()\n"
        "List=a, b\n"
        "sub\\k=4\n"
        "Both=5\n"
        "Both\\inner=6\n"
        "[G/Arr]\n"
        "size=3\n"
        "1\\Enabled=true\n"
        "3\\F=1e9\n";
    const QByteArray odd = plain +
        "[General]\n"
        "g=2\n"
        "[%General]\n"
        "k=3\n"
        "[G]\n"
        "%4Eamed=7\n"
        " spaced =9\n"
        "[G%2FEsc]\n"
        "x=10\n"
        "[/Lead]\n"
        "y=11\n";
    const QStringList keys = {"Top",  "Empty", "g",       "k",     "Name",    "name", "NAME",
                              "Blank", "Inv",  "Str",     "List",  "Both",    "inner", "Named",
                              "%4Eamed", "spaced", " spaced ", "Enabled", "F", "x", "y", "size", "New",
                              "Absent", "sub/k", "/Top"};
    // A group, or an element of the array G/Arr (index >= 0).
    struct Place { const char* group; int element; };
    const Place places[] = {{"", -1},     {"General", -1}, {"G", -1}, {"G/sub", -1}, {"G/Both", -1},
                            {"G/Esc", -1}, {"Lead", -1},    {"Absent", -1}, {"G/Arr", -1},
                            {"", 0},      {"", 1},         {"", 2},   {"", 3}};

    for (const QByteArray& text : {odd, plain}) {
        const bool written = text == plain;
        SCOPED_TRACE(written ? "plain file" : "odd file");
        const QString name = written ? QStringLiteral("plain.ini") : QStringLiteral("odd.ini");
        {
            QFile f(Path(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text);
        }
        ASSERT_TRUE(QFile::copy(Path(name), Path(name + ".qt")));
        ApplicationSettings ours(Path(name));
        QSettings qt(Path(name + ".qt"), QSettings::IniFormat);
        // Qt parses a section on first use, and in the odd file its choice
        // of section can miss a key; the store has Qt parse them all at once.
        qt.allKeys();

        auto compare = [&](const char* stage) {
            SCOPED_TRACE(stage);
            for (const Place& p : places) {
                for (const QString& key : keys) {
                    SCOPED_TRACE(QString("%1[%2] %3").arg(p.group).arg(p.element).arg(key).toStdString());
                    if (p.element < 0) {
                        ours.BeginGroup(p.group);
                        qt.beginGroup(p.group);
                    } else {
                        ours.BeginGroup("G");
                        qt.beginGroup("G");
                        EXPECT_EQ(ours.BeginReadArray("Arr"), qt.beginReadArray("Arr"));
                        ours.SetArrayIndex(p.element);
                        qt.setArrayIndex(p.element);
                    }
                    const QVariant mine = ours.settings.value(key, QStringLiteral("default"));
                    const QVariant theirs = qt.value(key, QStringLiteral("default"));
                    EXPECT_EQ(mine.isValid(), theirs.isValid());
                    EXPECT_EQ(mine.userType(), theirs.userType());
                    EXPECT_EQ(mine, theirs);
                    EXPECT_EQ(ours.settings.contains(key), qt.contains(key));
                    if (p.element >= 0) {
                        ours.EndArray();
                        qt.endArray();
                    }
                    ours.EndGroup();
                    qt.endGroup();
                }
            }
        };
        compare("as read");
        EXPECT_EQ(ours.settings.value("G/Name").toString(), QStringLiteral("x"));
        EXPECT_FALSE(ours.settings.value("G/Inv").isValid());
        EXPECT_TRUE(ours.settings.contains("G/Inv"));

        for (const char* key : {"G/New", "G/Arr/2/F", "Absent/New"}) {
            ours.Save(key, 12);
            qt.setValue(key, 12);
        }
        compare("changes pending");
        if (!written)
            continue;  // Qt would not write back what it read
        ASSERT_EQ(ours.Sync(), QSettings::NoError);
        qt.sync();
        compare("synced");
        ours.Remove("G/Name");
        qt.remove("G/Name");
        compare("removed");
        // Synced from inside a group, whose keys alone Qt would list.
        ours.BeginGroup("G");
        ASSERT_EQ(ours.Sync(), QSettings::NoError);
        ours.EndGroup();
        qt.sync();
        compare("removed and synced in a group");
    }
}

TEST_F(SettingsFile, ListsAgainstTheTemplateLoad)
{
    ApplicationSettings s(Path());
    s.SaveList("Empty", {});
    EXPECT_EQ(s.Load("Empty/size").toInt(), 0);
    s.BeginGroup("Empty");
    EXPECT_TRUE(s.settings.childKeys() == QStringList{"size"});
    EXPECT_TRUE(s.settings.childGroups().isEmpty());
    s.EndGroup();

    QList<int> list{1, 2};
    s.LoadList("Empty", list);
    EXPECT_TRUE(list.isEmpty());
    list = {1, 2};
    s.LoadList("Absent", list);
    EXPECT_TRUE(list.isEmpty());
    QList<int> kept{1, 2};
    s.Load("Absent", kept);
    EXPECT_EQ(kept, (QList<int>{1, 2}));

    s.SaveList("L", {1, 2, 3, 4, 5});
    s.SaveList("L", {8, 9});
    EXPECT_EQ(s.Load("L/size").toInt(), 2);
    EXPECT_EQ(s.Load("L/5/4").toInt(), 5);  // stale, never read
    s.LoadList("L", list);
    EXPECT_EQ(list, (QList<int>{8, 9}));

    EXPECT_EQ(s.BeginReadArray("Absent"), 0);
    s.EndArray();
}

TEST_F(SettingsFile, ListElementsMissingOrDamaged)
{
    {
        ApplicationSettings s(Path());
        s.settings.setValue("L/1/0", 4);
        s.settings.setValue("L/2/1", "x");
        s.settings.setValue("L/4/3", 6);
        s.settings.setValue("L/size", 4);
        // A size no file of ours holds: only elements present are read.
        s.settings.setValue("Huge/1/0", 1);
        s.settings.setValue("Huge/size", 2000000000);
        // ... and one far element does not make the gap real.
        s.settings.setValue("Far/1/0", 7);
        s.settings.setValue("Far/2000000000/1999999999", 8);
        s.settings.setValue("Far/size", 2000000000);
    }
    ApplicationSettings s(Path());
    QList<int> list;
    s.LoadList("L", list);
    EXPECT_EQ(list, (QList<int>{4, 0, 0, 6}));
    s.LoadList("Huge", list);
    EXPECT_EQ(list, (QList<int>{1}));
    s.LoadList("Far", list);
    ASSERT_EQ(list.size(), ApplicationSettings::MaxListLength);
    EXPECT_EQ(list.first(), 7);
    EXPECT_EQ(list.last(), 0);
}

TEST_F(SettingsFile, RemoveAndClear)
{
    ApplicationSettings s(Path());
    s.Save("A/x", 1);
    s.Save("A/B/y", 2);
    s.Save("C/z", 3);
    s.Save("Top", 4);
    s.BeginGroup("A");
    s.Remove("B");
    EXPECT_FALSE(s.Load("B/y").isValid());
    EXPECT_TRUE(s.Load("x").isValid());
    s.Remove("");
    EXPECT_FALSE(s.Load("x").isValid());
    s.EndGroup();
    EXPECT_TRUE(s.Load("C/z").isValid());

    s.BeginGroup("C");
    s.Clear();
    s.EndGroup();
    EXPECT_TRUE(s.settings.allKeys().isEmpty());
}

TEST_F(SettingsFile, Names)
{
    EXPECT_EQ(ApplicationSettings(Path("cal.2024.vnacal")).BaseName(), QStringLiteral("cal"));
    EXPECT_EQ(ApplicationSettings(Path("cal.2024.vnacal")).FileName(), QStringLiteral("cal.2024.vnacal"));
    EXPECT_EQ(ApplicationSettings("/a/b/kit.kvk").FileName(), QStringLiteral("kit.kvk"));
    EXPECT_EQ(ApplicationSettings("/a/b/kit.kvk").BaseName(), QStringLiteral("kit"));
}

TEST_F(SettingsFile, FailedWriteIsVisibleAndLeavesNothingBehind)
{
    // A path below a regular file cannot be created, not even by root.
    QFile blocker(Path("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("keep");
    blocker.close();
    const QString path = Path("blocker/sub/state.ini");
    {
        ApplicationSettings s(path);
        EXPECT_EQ(s.Status(), QSettings::NoError);
        s.Save("Key", 1);
        EXPECT_EQ(s.Sync(), QSettings::AccessError);
        EXPECT_EQ(s.Status(), QSettings::AccessError);
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(FileText("blocker"), QByteArray("keep"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList{"blocker"});
}

// Lowers the file-size limit for the life of the object: writes beyond it fail
// part-way with EFBIG, also for root, like a disk that fills up.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = m_old;
        small.rlim_cur = bytes;
        m_ok = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }
    bool ok() const { return m_ok; }

private:
    struct rlimit m_old {};
    void (*m_handler)(int) = nullptr;
    bool m_ok = false;
};

TEST_F(SettingsFile, WriteCutShortKeepsTheOldFile)
{
    // Qt 5 commits such files as if whole: a short file is lost in the last
    // buffered flush, a large value in a single direct write.
    struct Case {
        const char* what;
        rlim_t limit;
        int values;
    };
    const Case cases[] = {
        {"last flush fails", 40, 1},
        {"large value cut", 4096, 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(Path());
        {
            ApplicationSettings s(Path());
            s.Save("Key", 1);
        }
        const QByteArray before = FileText();
        ASSERT_FALSE(before.isEmpty());

        QSettings::Status synced = QSettings::NoError;
        QSettings::Status status = QSettings::NoError;
        {
            FileSizeLimit limit(c.limit);
            ASSERT_TRUE(limit.ok());
            ApplicationSettings s(Path());
            s.Save("Key", 2);
            s.Save("Values", QVector<double>(c.values, 1.0));
            s.Save("Name", QStringLiteral("a longer text than the limit allows"));
            synced = s.Sync();
            status = s.Status();
        }
        EXPECT_EQ(synced, QSettings::AccessError);
        EXPECT_EQ(status, QSettings::AccessError);
        EXPECT_EQ(FileText(), before);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                  QStringList{"store.ini"});
    }

    // A new file cut short is not left behind.
    QFile::remove(Path());
    {
        FileSizeLimit limit(40);
        ASSERT_TRUE(limit.ok());
        ApplicationSettings s(Path("new.ini"));
        s.Save("Name", QStringLiteral("a longer text than the limit allows"));
        EXPECT_EQ(s.Sync(), QSettings::AccessError);
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
}

TEST_F(SettingsFile, SuccessfulSyncLeavesOnlyTheFile)
{
    ApplicationSettings s(Path());
    s.Save("Key", 1);
    EXPECT_EQ(s.Sync(), QSettings::NoError);
    s.Save("Nan", std::numeric_limits<double>::quiet_NaN());
    s.Save("Empty", QStringList());
    s.settings.setValue("Invalid", QVariant());
    s.Save("Key", 2);
    EXPECT_EQ(s.Sync(), QSettings::NoError);
    EXPECT_EQ(s.Status(), QSettings::NoError);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList{"store.ini"});
    EXPECT_TRUE(FileText().contains("Key=2"));
}

// A save killed before it removed the old file's second name leaves it. The
// next save removes those of processes that are gone and of older versions,
// and leaves one whose process still runs (it may be saving right now).
TEST_F(SettingsFile, SaveRemovesSecondNamesOfKilledSaves)
{
    {
        ApplicationSettings first(Path());
        first.Save("Key", 1);
        ASSERT_EQ(first.Sync(), QSettings::NoError);
    }
    const QString gone = QStringLiteral(".store.ini.keep-%1-abc").arg(qint64(std::numeric_limits<pid_t>::max()));
    const QString running = QStringLiteral(".store.ini.keep-%1-abc").arg(qint64(::getppid()));
    const QStringList left{gone, ".store.ini.keep-1x2y3z", ".store.ini.keep-notapid-abc", running,
                           ".other.ini.keep-1x2y3z"};
    for (const QString& name : left)
        ASSERT_TRUE(QFile::copy(Path(), Path(name)));

    ApplicationSettings s(Path());
    s.Save("Key", 2);
    ASSERT_EQ(s.Sync(), QSettings::NoError);
    QStringList expected{"store.ini", running, ".other.ini.keep-1x2y3z"};
    expected.sort();
    QStringList found = QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    found.sort();
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(FileText().contains("Key=2"));
}

// Typed values Qt must not deserialise: each claims far more than the bytes
// it has (Qt would reserve it all before reading), or nests deeper than Qt's
// recursion can bear. The store checks the file before Qt parses it.
QByteArray UnparsableFile(const QByteArray& crafted)
{
    return "[General]\nMarker=5\n\n"
           "[Bad]\nBefore=1\nList\\1\\0=7\nList\\size=1\nValue=" + crafted + "\nArr\\size=2\n\n"
           "[Good]\nKey=3\nL\\1\\0=4\nL\\size=1\n";
}

// A variant list nested depth times around an int.
QByteArray NestedLists(int depth)
{
    QByteArray text = "@Variant(";
    for (int i = 0; i < depth; ++i)
        text += "\\0\\0\\0\\t\\0\\0\\0\\x1";
    return text + "\\0\\0\\0\\x2\\0\\0\\0\\x1)";
}

const QByteArray kUnparsable[] = {
    "@Variant(\\0\\0\\0\\t@\\0\\0\\0)",                // variant list of 2^30
    "@DateTime(\\0\\0\\0\\t\\0@\\0\\0\\0)",          // the same in the newer stream
    "\"@Variant(\\0\\0\\0\\v@\\0\\0\\0)\"",          // quoted; a string list
    "1, @Variant(\\0\\0\\0\\b@\\0\\0\\0)",             // a list element; a map
    "@Variant(\\0\\0\\0\\x9\\x40\\0\\0\\0)",         // hexadecimal escapes
    "@Variant(\\0\\0\\0\\t\\\n@\\0\\0\\0)",         // continued on the next line
    "@Variant(\\0\\0\\0G@\\0\\0\\0)",                  // a polygon of 2^30 points
    "@Variant(\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\t@\\0\\0\\0)",  // inside a list
    "@ByteArray(\\x1),@Variant(\\0\\0\\0\\t@\\0\\0\\0)",          // after a byte array
    "\"@ByteArray(\\\",\" ,@Variant(\\0\\0\\0\\t@\\0\\0\\0)",  // after a quoted one
    NestedLists(100000),
};

TEST_F(SettingsFile, SectionQtCannotParse)
{
    for (const QByteArray& crafted : kUnparsable) {
        SCOPED_TRACE(crafted.left(60).constData());
        const QByteArray text = UnparsableFile(crafted);
        {
            QFile f(Path());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text);
        }
        // Refused before Qt sees it (Qt would fail on it, or worse).
        bool removed = false;
        settingsfile::WithoutUnsafeSections(text, removed);
        EXPECT_TRUE(removed);
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass);  // the second store meets the first one's leftovers
            ApplicationSettings s(Path());
            EXPECT_EQ(s.Status(), QSettings::FormatError);

            // The other sections read.
            EXPECT_EQ(s.Load("Marker").toInt(), 5);
            int key = 0;
            s.Load("Good/Key", key);
            EXPECT_EQ(key, 3);
            QList<int> list;
            s.LoadList("Good/L", list);
            EXPECT_EQ(list, QList<int>{4});

            // What cannot be parsed reads as absent, and the groups stay as
            // the caller left them.
            int before = 9;
            s.Load("Bad/Before", before);
            EXPECT_EQ(before, 9);
            EXPECT_FALSE(s.Load("Bad/Value").isValid());
            EXPECT_EQ(s.settings.value("Bad/Before", 8).toInt(), 8);
            EXPECT_FALSE(s.settings.contains("Bad/Before"));
            QVector<cplx> blob{cplx(1, 2)};
            s.Load("Bad/Value", blob);
            EXPECT_EQ(blob.size(), 1);
            s.BeginGroup("Bad");
            list = {1};
            s.LoadList("List", list);
            EXPECT_TRUE(list.isEmpty());
            EXPECT_EQ(s.BeginReadArray("Arr"), 0);
            s.SetArrayIndex(0);
            s.EndArray();
            EXPECT_EQ(s.settings.group(), QStringLiteral("Bad"));
            EXPECT_TRUE(s.settings.childKeys().isEmpty());
            s.EndGroup();
            EXPECT_TRUE(s.settings.group().isEmpty());

            // Nothing is written, not even to the sections that parse.
            s.Save("Good/Key", 4);
            s.settings.setValue("Good/Other", 5);
            s.Remove("Marker");
            s.SaveList("Good/New", {1, 2});
            s.BeginWriteArray("Fixed", 2);
            s.SetArrayIndex(1);
            s.Save("x", 1);
            s.EndArray();
            EXPECT_TRUE(s.settings.group().isEmpty());
            s.Clear();
            EXPECT_EQ(s.Load("Good/Key").toInt(), 3);
            EXPECT_FALSE(s.Load("Good/Other").isValid());
            EXPECT_EQ(s.Sync(), QSettings::FormatError);
            EXPECT_EQ(s.Status(), QSettings::FormatError);
        }
        EXPECT_EQ(FileText(), text);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                  QStringList{"store.ini"});
    }
}

TEST_F(SettingsFile, FileReplacedByOneQtCannotParse)
{
    {
        ApplicationSettings s(Path());
        s.Save("Bad/Before", 1);
        s.Save("Good/Key", 3);
    }
    ApplicationSettings s(Path());
    EXPECT_EQ(s.Load("Bad/Before").toInt(), 1);
    {
        // Replaced by rename, as an editor or another program would.
        QFile f(Path("next.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(UnparsableFile(kUnparsable[0]));
        f.close();
        ASSERT_EQ(::rename(QFile::encodeName(Path("next.ini")).constData(), QFile::encodeName(Path()).constData()), 0);
    }
    EXPECT_EQ(s.Sync(), QSettings::FormatError);
    EXPECT_FALSE(s.Load("Bad/Before").isValid());
    EXPECT_EQ(s.Load("Good/Key").toInt(), 3);
    EXPECT_EQ(s.Load("Marker").toInt(), 5);
}

// Changes not yet written when the file is replaced: merged into a safe
// file, dropped for an unsafe one, which Qt never sees (the nested value
// would overflow Qt's stack, the long lists exhaust its memory) and which
// stays as it is.
TEST_F(SettingsFile, FileReplacedWhileChangesArePending)
{
    const auto replace = [this](const QByteArray& text) {
        QFile f(Path("next.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        ASSERT_EQ(::rename(QFile::encodeName(Path("next.ini")).constData(), QFile::encodeName(Path()).constData()), 0);
    };
    {
        ApplicationSettings s(Path());
        s.Save("Old/Key", 1);
    }
    {
        ApplicationSettings s(Path());
        s.Save("Mine/Key", 2);
        replace("[Theirs]\nKey=3\n");
        EXPECT_EQ(s.Sync(), QSettings::NoError);
        EXPECT_EQ(s.Load("Theirs/Key").toInt(), 3);
        EXPECT_FALSE(s.Load("Old/Key").isValid());
    }
    EXPECT_TRUE(FileText().contains("Key=3")) << FileText().constData();
    EXPECT_TRUE(FileText().contains("[Mine]")) << FileText().constData();

    for (const QByteArray& crafted : kUnparsable) {
        SCOPED_TRACE(crafted.left(60).constData());
        const QByteArray text = UnparsableFile(crafted);
        {
            ApplicationSettings s(Path());
            s.Save("Good/Key", 9);
            s.BeginGroup("Good");
            replace(text);
            EXPECT_EQ(s.Sync(), QSettings::FormatError);
            EXPECT_EQ(s.settings.group(), QStringLiteral("Good"));
            s.EndGroup();
            EXPECT_EQ(s.Load("Good/Key").toInt(), 3);
            EXPECT_EQ(s.Load("Marker").toInt(), 5);
            EXPECT_FALSE(s.Load("Bad/Before").isValid());
        }
        EXPECT_EQ(FileText(), text);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                  QStringList{"store.ini"});
        QFile::remove(Path());
    }
}

// A store that replaces its file writes what a store over a new file
// writes, whatever the old file held (even a section no store would parse);
// once written, the file is its own, and changes on disk merge as for any store.
TEST_F(SettingsFile, ReplacingStoreWritesOnlyItsOwnKeys)
{
    const QByteArray blob = QByteArray("\x01=5;a\"\\").repeated(300);
    const auto write = [&](ApplicationSettings& s) {
        s.Save("Top", 1);
        s.BeginGroup("G");
        s.settings.setValue("Blob", blob);
        s.Save("List", QVector<double>{1.5, -2.0});
        s.EndGroup();
    };
    {
        ApplicationSettings fresh(Path("fresh.ini"));
        write(fresh);
        ASSERT_EQ(fresh.Sync(), QSettings::NoError);
    }
    for (const QByteArray& old : {UnparsableFile(kUnparsable[0]),
                                  "[G]\nOld=@ByteArray(" + QByteArray(3000, 'o') + ")\nTop=7\n", QByteArray()}) {
        SCOPED_TRACE(old.left(40).constData());
        {
            QFile f(Path());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        ApplicationSettings s(Path(), ApplicationSettings::Replace);
        EXPECT_TRUE(s.settings.allKeys().isEmpty());
        write(s);
        ASSERT_EQ(s.Sync(), QSettings::NoError);
        EXPECT_EQ(FileText(), FileText("fresh.ini"));
        EXPECT_EQ(s.Load("G/Blob").toByteArray(), blob);

        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("[Theirs]\nKey=3\n");
        f.close();
        s.Save("Mine", 2);
        ASSERT_EQ(s.Sync(), QSettings::NoError);
        EXPECT_EQ(s.Load("Theirs/Key").toInt(), 3);
        EXPECT_EQ(s.Load("G/Blob").toByteArray(), blob);
        EXPECT_TRUE(FileText().contains("Mine=2"));
    }
}

// Typed values as Qt writes them pass the check and read back, with the
// file still written to.
TEST_F(SettingsFile, TypedValuesQtWritesStillRead)
{
    QVariantMap nested;
    nested.insert("a", 1);
    nested.insert("b", QStringList{"x", "y, z"});
    nested.insert("c", QVariantList{2.5, QByteArray("\0\xff", 2), QVariantList{}});
    QBitArray bits(13);
    bits.setBit(3);
    const QVariant values[] = {
        QDateTime(QDate(2024, 5, 17), QTime(13, 45, 12, 250), Qt::UTC),
        QDateTime(QDate(2024, 5, 17), QTime(13, 45, 12), Qt::OffsetFromUTC, 3600),
        QDate(1999, 12, 31),
        QTime(23, 59, 58),
        nested,
        QVariantHash{{"k", QVariant::fromValue<short>(-7)}},
        QVariantList{QVariantList{QVariantList{1}}, QString("\u00e9"), QVariant()},
        QStringList{"one", "@two"},
        QRect(1, 2, 3, 4),
        QSizeF(0.5, 1.5),
        QLineF(1, 2, 3, 4),
        QUuid("{67c8770b-44f1-410a-ab9a-f9b5446f13ee}"),
        bits,
        QVariant::fromValue<float>(1.25f),
        QUrl("http://example.com/a b"),
    };
    {
        QSettings qt(Path(), QSettings::IniFormat);
        for (size_t i = 0; i < std::size(values); ++i)
            qt.setValue(QString("Typed/v%1").arg(i), values[i]);
    }
    ASSERT_TRUE(FileText().contains("@Variant(")) << FileText().constData();
    ApplicationSettings s(Path());
    EXPECT_EQ(s.Status(), QSettings::NoError);
    for (size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(s.Load(QString("Typed/v%1").arg(i)), values[i]) << i;
    s.Save("Typed/Added", 1);
    EXPECT_EQ(s.Sync(), QSettings::NoError);
    EXPECT_TRUE(FileText().contains("Added=1"));
}

// Typed values whose texts or byte arrays claim megabytes the value does not
// hold (Qt reserves the claim before it reads to the end) read as Qt's own
// QSettings reads them, nested, quoted, in lists and with what follows.
TEST_F(SettingsFile, TypedValuesClaimingMoreThanTheyHoldReadAsQtReadsThem)
{
    struct Case {
        const char* what;
        QByteArray value;
        bool shortened; // Qt gets the value with a shorter claim
    };
    const QByteArray big = "\\0\\x10\\0\\0";  // 1 MB
    const Case cases[] = {
        {"text", "@Variant(\\0\\0\\0\\n" + big + "a\\0b)", true},
        {"text, odd length", "@Variant(\\0\\0\\0\\n\\0\\x10\\0\\x1b\\0b)", false},
        {"text, a little past the end", "@Variant(\\0\\0\\0\\n\\0\\0\\0\\x10\\0a)", false},
        {"byte array", "@Variant(\\0\\0\\0\\f" + big + "xyz)", true},
        {"byte array, nothing after the claim", "@Variant(\\0\\0\\0\\f" + big + ")", true},
        {"string list", "@Variant(\\0\\0\\0\\v\\0\\0\\0\\x1" + big + "ab)", true},
        {"variant list", "@Variant(\\0\\0\\0\\t\\0\\0\\0\\x2\\0\\0\\0\\x2\\0\\0\\0\\x5\\0\\0\\0\\n" + big + "ab)", true},
        {"map key", "@Variant(\\0\\0\\0\\b\\0\\0\\0\\x1" + big + "k\\0\\0\\0\\0\\0)", true},
        {"type name", "@Variant(\\0\\0\\0\\x7f" + big + "QUuid)", true},
        {"time zone", "@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0%\\x8e\\x95\\0\\0\\0\\0\\x3" + big + "UTC)", true},
        {"quoted, with a comment", "\"@Variant(\\0\\0\\0\\f" + big + "x,y)\" ; c", true},
        {"escapes beyond Latin-1", "@Variant(\\0\\0\\0\\f" + big + "\\x1234\\x7f)", true},
        {"a list element", "1, @Variant(\\0\\0\\0\\f" + big + "xyz)", false},
        {"raw non-ASCII bytes", "@Variant(\\0\\0\\0\\f" + big + "\xc3\xa9\xff)", false},
        {"continued line", "@Variant(\\0\\0\\0\\f\\\n" + big + "xyz)", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("claim%1.ini").arg(++n);
        const QByteArray text = "[G]\nbefore=1\nv=" + c.value + "\nafter=2\n[H]\nw=" + c.value + "\n";
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        QFile::copy(Path(name), Path(name + ".qt"));

        bool removed = true;
        EXPECT_EQ(settingsfile::WithoutUnsafeSections(text, removed) != text, c.shortened);
        EXPECT_FALSE(removed);

        const QSettings qt(Path(name + ".qt"), QSettings::IniFormat);
        ApplicationSettings ours(Path(name));
        EXPECT_EQ(ours.Status(), QSettings::NoError);
        for (const QString key : {"G/before", "G/v", "G/after", "H/w"}) {
            SCOPED_TRACE(key.toStdString());
            const QVariant mine = ours.Load(key);
            const QVariant theirs = qt.value(key);
            EXPECT_EQ(mine.userType(), theirs.userType());
            EXPECT_EQ(mine, theirs);
            EXPECT_EQ(mine.toString().isNull(), theirs.toString().isNull());
            EXPECT_EQ(mine.toStringList(), theirs.toStringList());
        }
        EXPECT_EQ(FileText(name), text);
    }
}

TEST_F(SettingsFile, SeparateInstancesInTwoThreads)
{
    // The connect worker reads one file while the GUI thread writes another.
    auto work = [this](const QString& name, int seed) {
        for (int pass = 0; pass < 20; ++pass) {
            {
                ApplicationSettings s(Path(name));
                s.Save("Pass", pass);
                s.Save("Data", QVector<cplx>(64, cplx(seed, pass)));
                if (s.Sync() != QSettings::NoError)
                    return false;
            }
            ApplicationSettings r(Path(name));
            QVector<cplx> data;
            int back = -1;
            r.Load("Pass", back);
            r.Load("Data", data);
            if (back != pass || data.size() != 64 || data[63] != cplx(seed, pass))
                return false;
        }
        return true;
    };
    // Qt stamps the files in local time. With TZ unset glibc's tzset() frees
    // and copies its zone name on every call, under a lock ThreadSanitizer
    // cannot see; naming the same zone explicitly makes the calls read-only.
    const bool setTz = qEnvironmentVariableIsEmpty("TZ");
    if (setTz) {
        qputenv("TZ", ":/etc/localtime");
        ::tzset();
    }
    bool other = false;
    std::thread t([&] { other = work("a.ini", 1); });
    const bool mine = work("b.ini", 2);
    t.join();
    if (setTz) {
        qunsetenv("TZ");
        ::tzset();
    }
    EXPECT_TRUE(mine);
    EXPECT_TRUE(other);
}

} // namespace
