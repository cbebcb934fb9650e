/*
 * Checks the functions that turn keyword parameters into settings and settings back into reply
 * text. Wrapper templates give readers and text functions of many enum types one int-based
 * signature, so a single table describes the families and a single test walks it. Readers are
 * called inside a command handler, on parameters that went through the parser, and each result is
 * checked together with the value, the parameters left over and the queued errors. A last test
 * calls some of the underlying recognisers directly, to show what they refuse without the readers'
 * preparation.
 */
#include "scpi_fixture.h"
#include "scpi_parameters.h"

namespace {

// One family seen through ints: its reader and, where it has one, its text.
struct FamilyCase {
    const char* name;
    // The int is both input and output: after a refused or missing keyword it must still hold what
    // the caller put in.
    std::function<bool(Scpi*, int&)> read;
    std::function<QString(int)> text; // empty: the family has no text function
    // Accepted keywords: every form of every value, short first.
    std::vector<std::pair<std::vector<const char*>, int>> keywords;
    const char* errorText; // nullptr: a refused keyword queues nothing
    // Near misses such as a cut or lengthened form, a bare number or a keyword of another family.
    std::vector<const char*> refused;
    // Reply texts, including those of values outside the family.
    std::vector<std::pair<int, const char*>> texts;
};

// The reader is a template argument, so each instance is a plain function that fits
// FamilyCase::read whatever enum the reader takes.
template <typename E, bool (*Read)(Scpi*, E&)>
bool ReadAsInt(Scpi* s, int& value)
{
    // Starting from the caller's value lets an untouched output be noticed: if the reader writes
    // nothing, the same number comes back.
    E e = static_cast<E>(value);
    const bool ok = Read(s, e);
    value = static_cast<int>(e);
    return ok;
}

// The cast also lets the table ask for values outside the enum, such as 3 for the sweep mode, and
// so reach the fallback text.
template <typename E, QString (*Text)(E)>
QString TextOfInt(int value)
{
    return Text(static_cast<E>(value));
}

// Reads with a bool output: 0 and 1 stand for false and true; 7 means unchanged.
template <bool (*Read)(Scpi*, bool&)>
bool ReadBoolAsInt(Scpi* s, int& value)
{
    // A bool cannot carry the 7 that marks an untouched value, so the int is written only after a
    // successful read.
    bool b = false;
    const bool ok = Read(s, b);
    if (ok)
        value = b ? 1 : 0;
    return ok;
}

// Builds the table in the field order of FamilyCase: name, reader, text function, keywords with
// their values, error text, refused words, reply texts. The numbers are the enum values cast to
// int, so reordering an enum breaks its rows here. A new family also needs the count in
// EveryFamily raised.
std::vector<FamilyCase> Families()
{
    // Some rows differ from the pattern. The marker type and trigger scope readers fill a bool;
    // for the scope `all` is 1 and `active` is 0, and with no text function its list of texts has
    // to stay empty. The marker type text takes a bool, so it has no fallback entry. The units
    // accept `metrs` and refuse both `meters` and `metres`. Trace scale coupling has a null error
    // text, since a refused word there queues nothing.
    return {
        {"sweep mode",
         ReadAsInt<VNASweepMode::Mode, scpiParameterToSweepMode>,
         TextOfInt<VNASweepMode::Mode, sweepModeToText>,
         {{{"hold"}, 0}, {{"sing", "single"}, 1}, {{"cont", "continuous"}, 2}},
         "Expected sweep mode",
         {"singl", "s", "2", "sweep", "all"},
         {{0, "hold"}, {1, "single"}, {2, "continuous"}, {3, "Unknown sweep mode"}}},
        {"marker coupling",
         ReadAsInt<MarkerCouplingMethod, scpiParameterToMarkerCouplingMethod>,
         TextOfInt<MarkerCouplingMethod, markerCouplingMethodToString>,
         {{{"off"}, 0}, {{"chan", "channel"}, 1}, {{"all"}, 2}},
         "Expected marker coupling method",
         {"cha", "channels", "on", "plot"},
         {{0, "off"}, {1, "channel"}, {2, "all"}, {-1, "Unknown marker coupling method"}}},
        {"measured parameter",
         ReadAsInt<VNATraceMeas, scpiParameterToMeas>,
         TextOfInt<VNATraceMeas, measToText>,
         {{{"s11"}, 0}, {{"s21"}, 1}, {{"s12"}, 2}, {{"s22"}, 3}},
         "Expected measurement parameter",
         {"s13", "s1", "11", "0"},
         {{0, "s11"}, {1, "s21"}, {2, "s12"}, {3, "s22"}, {4, "Unknown meas"}}},
        {"trace format",
         ReadAsInt<VNATraceFormat, scpiParameterToTraceFormat>,
         TextOfInt<VNATraceFormat, traceFormatToText>,
         {{{"mlin", "mlinear"}, 0},
          {{"mlog", "mlogarithmic"}, 1},
          {{"rph", "rphase"}, 2},
          {{"dph", "dphase"}, 3},
          {{"uph", "uphase"}, 4},
          {{"swr"}, 5},
          {{"smit", "smith"}, 6},
          {{"sadm", "sadmittance"}, 7},
          {{"real"}, 8},
          {{"imag", "imaginary"}, 9},
          {{"gdel", "gdelay"}, 10}},
         "Expected trace format",
         {"mlogarith", "log", "phase", "delay", "1"},
         {{0, "mlinear"},
          {1, "mlogarithmic"},
          {2, "rphase"},
          {3, "dphase"},
          {4, "uphase"},
          {5, "swr"},
          {6, "smith"},
          {7, "sadmittance"},
          {8, "real"},
          {9, "imaginary"},
          {10, "gdelay"},
          {11, "Unknown format"}}},
        {"trace hold",
         ReadAsInt<VNATraceHold, scpiParameterToTraceHoldType>,
         TextOfInt<VNATraceHold, traceHoldTypeToText>,
         {{{"off"}, 0}, {{"min", "minimum"}, 1}, {{"max", "maximum"}, 2}},
         "Expected trace hold type",
         {"mini", "on", "hold"},
         {{0, "off"}, {1, "minimum"}, {2, "maximum"}, {3, "Unknown trace hold type"}}},
        {"memory math",
         ReadAsInt<VNATraceMathOp, scpiParameterToTraceMathOp>,
         TextOfInt<VNATraceMathOp, traceMathOpToText>,
         {{{"norm", "normal"}, 0},
          {{"div", "divide"}, 1},
          {{"subt", "subtract"}, 2},
          {{"add"}, 3},
          {{"mult", "multiply"}, 4},
          {{"data"}, 5}},
         "Expected trace math operation",
         {"sub", "off", "memory"},
         {{0, "normal"},
          {1, "divide"},
          {2, "subtract"},
          {3, "add"},
          {4, "multiply"},
          {5, "data"},
          {6, "Unknown trace math operation"}}},
        {"frequency reference",
         ReadAsInt<VNAReference, scpiParameterToReference>,
         TextOfInt<VNAReference, referenceToText>,
         {{{"int", "internal"}, 0}, {{"ext", "external"}, 1}},
         "Expected reference",
         {"intern", "0"},
         {{0, "internal"}, {1, "external"}, {2, "Unknown reference"}}},
        {"marker type",
         ReadBoolAsInt<scpiParameterToMarkerType>,
         [](int v) { return markerTypeToText(v != 0); },
         {{{"norm", "normal"}, 0}, {{"fix", "fixed"}, 1}},
         "Expected marker type",
         {"fixd", "delta"},
         {{0, "normal"}, {1, "fixed"}}},
        {"marker function",
         ReadAsInt<VNAMarkerFunction, scpiParameterToMarkerFunction>,
         TextOfInt<VNAMarkerFunction, markerFunctionToText>,
         {{{"max", "maximum"}, 0},
          {{"min", "minimum"}, 1},
          {{"rpe", "rpeak"}, 2},
          {{"lpe", "lpeak"}, 3},
          {{"npe", "npeak"}, 4}},
         "Expected marker function",
         {"peak", "rpk"},
         {{0, "maximum"}, {1, "minimum"}, {2, "rpeak"}, {3, "lpeak"}, {4, "npeak"}, {5, "Unknown marker function"}}},
        {"marker tracking",
         ReadAsInt<VNAMarkerTrackingFunction, scpiParameterToMarkerTrackingFunction>,
         TextOfInt<VNAMarkerTrackingFunction, markerTrackingFunctionToText>,
         {{{"off"}, 0}, {{"max", "maximum"}, 1}},
         "Expected marker tracking function",
         {"min", "on"},
         {{0, "off"}, {1, "maximum"}, {2, "Unknown marker tracking function"}}},
        {"transform type",
         ReadAsInt<VNATransformType, scpiParameterToTransformType>,
         TextOfInt<VNATransformType, transformTypeToText>,
         {{{"bpas", "bpass"}, 0}, {{"lpst", "lpstep"}, 1}, {{"lpim", "lpimpulse"}, 2}},
         "Expected transform type",
         {"bandpass", "notch", "lpi"},
         {{0, "bpass"}, {1, "lpstep"}, {2, "lpimpulse"}, {3, "Unknown transform type"}}},
        {"transform window",
         ReadAsInt<VNATransformWindow, scpiParameterToTransformWindow>,
         TextOfInt<VNATransformWindow, transformWindowToText>,
         {{{"min", "minimum"}, 0}, {{"norm", "normal"}, 1}, {{"max", "maximum"}, 2}, {{"cust", "custom"}, 3}},
         "Expected transform window",
         {"wide", "kaiser"},
         {{0, "minimum"}, {1, "normal"}, {2, "maximum"}, {3, "custom"}, {4, "Unknown transform window"}}},
        {"transform marker mode",
         ReadAsInt<VNATransformMarkerMode, scpiParameterToTransformMarkerMode>,
         TextOfInt<VNATransformMarkerMode, transformMarkerModeToText>,
         {{{"auto"}, 0}, {{"refl", "reflection"}, 1}, {{"tran", "transmission"}, 2}},
         "Expected transform marker mode",
         {"trans", "ref"},
         {{0, "auto"}, {1, "reflection"}, {2, "transmission"}, {3, "Unknown transform marker mode"}}},
        {"transform units",
         ReadAsInt<VNATransformUnits, scpiParameterToTransformUnits>,
         TextOfInt<VNATransformUnits, transformUnitsToText>,
         {{{"time"}, 0}, {{"metr", "metrs"}, 1}, {{"feet"}, 2}, {{"inch", "inches"}, 3}},
         "Expected transform units",
         {"meters", "metres", "foot", "in"},
         {{0, "time"}, {1, "metrs"}, {2, "feet"}, {3, "inches"}, {4, "Unknown transform units"}}},
        {"gate type",
         ReadAsInt<VNAGateType, scpiParameterToGateType>,
         TextOfInt<VNAGateType, gateTypeToText>,
         {{{"bpas", "bpass"}, 0}, {{"notc", "notch"}, 1}},
         "Expected gate type",
         {"lpstep", "not"},
         {{0, "bpass"}, {1, "notch"}, {2, "Unknown gate type"}}},
        {"gate shape",
         ReadAsInt<VNAGateShape, scpiParameterToGateShape>,
         TextOfInt<VNAGateShape, gateShapeToText>,
         {{{"min", "minimum"}, 0}, {{"norm", "normal"}, 1}, {{"wide"}, 2}, {{"max", "maximum"}, 3}},
         "Expected gate shape",
         {"custom", "wid"},
         {{0, "minimum"}, {1, "normal"}, {2, "wide"}, {3, "maximum"}, {4, "Unknown gate shape"}}},
        {"power configuration",
         ReadAsInt<VNAPowerConfig, scpiParameterToPowerConfig>,
         TextOfInt<VNAPowerConfig, powerConfigToText>,
         {{{"high"}, 0}, {{"low"}, 1}, {{"att", "atten"}, 2}, {{"pow", "power"}, 3}},
         "Expected power config",
         {"attenuation", "hi"},
         {{0, "high"}, {1, "low"}, {2, "atten"}, {3, "power"}, {4, "Unknown power config"}}},
        {"sweep type",
         ReadAsInt<VNASweepType, scpiParameterToSweepType>,
         TextOfInt<VNASweepType, sweepTypeToText>,
         {{{"lin", "linear"}, 0}, {{"log", "logarithmic"}, 1}, {{"segm", "segment"}, 2}},
         "Expected sweep type",
         {"mlog", "seg", "cont"},
         {{0, "linear"}, {1, "logarithmic"}, {2, "segment"}, {3, "Unknown sweep type"}}},
        {"trigger scope",
         ReadBoolAsInt<scpiParameterToTriggerScope>,
         nullptr,
         {{{"all"}, 1}, {{"act", "active"}, 0}},
         "Expected trigger scope",
         {"chan", "activ"},
         {}},
        {"trace scale coupling",
         ReadAsInt<VNATraceScaleCoupling, scpiParameterToTraceScaleCoupling>,
         TextOfInt<VNATraceScaleCoupling, traceScaleCouplingToText>,
         {{{"off"}, 0}, {{"plot"}, 1}, {{"all"}, 2}},
         nullptr,
         {"plots", "chan"},
         {{0, "off"}, {1, "plot"}, {2, "all"}, {3, "Unknown trace scale coupling"}}},
    };
}

// Runs a reader where it is used in practice, inside the handler of a running command; parameters
// do not outlive their command, so they cannot be read after it.
class ScpiKeywords : public ScpiFixture {
protected:
    // Runs the family's reader on a command carrying `parameters`; returns
    // its result, the value (7 when untouched) and what it left.
    bool Read(const FamilyCase& f, const QString& parameters, int& value, QStringList& left)
    {
        // Stays false if the handler is never reached, so a command that fails to run cannot pass
        // for a successful read.
        bool ok = false;
        // The marker for an untouched value. In the trace format family 7 is also sadmittance, so
        // there the returned bool has to be checked along with it.
        value = 7;
        // The handler refers to this call's locals and arguments, so it is valid only for the
        // Input below. Each Read installs its own before passing any text.
        scpi.SetCallbackFunction([&](Scpi* s) {
            ok = f.read(s, value);
            // Taken after the reader has run, so it shows just what the reader did not consume.
            left = s->GetParameters();
        });
        // Input gets the line without a line feed, unlike SubmitInput in the other tests. *RST
        // merely carries the parameters; an empty string leaves it with none.
        scpi.Input(QStringLiteral("*RST ") + parameters);
        return ok;
    }
};

TEST_F(ScpiKeywords, EveryFamily)
{
    const std::vector<FamilyCase> families = Families();
    // Keeps a family from dropping out of the table unnoticed.
    ASSERT_EQ(families.size(), 20u);
    for (const FamilyCase& f : families) {
        SCOPED_TRACE(f.name);
        int value = 0;
        QStringList left;
        for (const auto& [forms, expected] : f.keywords) {
            for (const char* form : forms) {
                const QString word = QString::fromLatin1(form);
                // Three spellings of one form: for `hold` these are "hold", "HOLD" and "  hold ".
                // All must give the same value, so readers ignore case and surrounding blanks.
                for (const QString& written : {word, word.toUpper(), QStringLiteral("  ") + word + QStringLiteral(" ")}) {
                    SCOPED_TRACE(written.toStdString());
                    ErrorQueue::Global()->Clear();
                    EXPECT_TRUE(Read(f, written + QStringLiteral(",next"), value, left));
                    EXPECT_EQ(value, expected);
                    // The extra `next` shows that exactly one parameter was taken: from
                    // "hold,next" the value is 0 and "next" remains.
                    EXPECT_EQ(left, QStringList{"next"});
                    EXPECT_TRUE(Errors().empty());
                }
            }
        }
        for (const char* word : f.refused) {
            SCOPED_TRACE(word);
            ErrorQueue::Global()->Clear();
            EXPECT_FALSE(Read(f, QString::fromLatin1(word) + QStringLiteral(",next"), value, left));
            EXPECT_EQ(value, 7);
            EXPECT_EQ(left, QStringList{"next"}); // consumed all the same
            // Stays empty for a family without an error text, which then requires that the refusal
            // queued nothing.
            std::vector<Queued> expected;
            if (f.errorText)
                expected.push_back({-2, QString::fromLatin1(f.errorText)});
            EXPECT_EQ(Errors(), expected);
        }
        ErrorQueue::Global()->Clear();
        // A missing parameter is a different error from a refused one: -3 instead of -2, with the
        // same text for every family, including the one that is silent about refused words.
        EXPECT_FALSE(Read(f, QString(), value, left));
        EXPECT_EQ(value, 7);
        EXPECT_EQ(Errors(), (std::vector<Queued>{{-3, "Expected parameter"}}));
        // For the trigger scope this loop has no entries, so its empty text function is never
        // called.
        for (const auto& [v, text] : f.texts)
            EXPECT_EQ(f.text(v), QLatin1String(text)) << v;
    }
    ErrorQueue::Global()->Clear();
}

// The recognisers compare exactly; the readers lower-case first.
TEST(ScpiKeywordRecognisers, ExactLowerCaseOnly)
{
    // Starts at a value other than Single, so both a wrong write by a refused word and a missing
    // write by an accepted one would show.
    VNASweepMode::Mode mode = VNASweepMode::Hold;
    EXPECT_FALSE(stringToSweepMode(QStringLiteral("SINGLE"), mode));
    // The leading blank is refused here although the readers accept padded words, so a caller of a
    // recogniser has to trim and lower-case the text first.
    EXPECT_FALSE(stringToSweepMode(QStringLiteral(" single"), mode));
    EXPECT_EQ(mode, VNASweepMode::Hold);
    EXPECT_TRUE(stringToSweepMode(QStringLiteral("single"), mode));
    EXPECT_EQ(mode, VNASweepMode::Single);
    bool all = false;
    EXPECT_TRUE(stringToTriggerScope(QStringLiteral("all"), all));
    EXPECT_TRUE(all);
    // Starts away from the expected value, so the check below proves that the recogniser wrote it.
    VNAGateShape shape = VNAGateShapeMinimum;
    EXPECT_TRUE(stringToGateShape(QStringLiteral("wide"), shape));
    EXPECT_EQ(shape, VNAGateShapeWide);
    VNATransformWindow window = VNATransformWindowNormal;
    // The same word was just accepted as a gate shape; the window family has similar keywords but
    // no `wide`.
    EXPECT_FALSE(stringToTransformWindow(QStringLiteral("wide"), window));
}

} // namespace
