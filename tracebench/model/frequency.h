#pragma once
// A frequency in hertz, with its display texts and the parser behind the
// frequency entry fields.

#include <QMetaType>
#include <QString>

class Frequency {
public:
    // Unit scale of Set() and of the suffix table; each step is a factor 1000.
    enum Hertz {
        HERTZ = 0,
        KILOHERTZ = 1,
        MEGAHERTZ = 2,
        GIGAHERTZ = 3,
    };

    Frequency(double hz = 0.0) : m_hz(hz) {}

    double GetHz() const { return m_hz; }

    // Stores value in the given unit; an unknown unit leaves the value alone.
    void Set(double value, Hertz unit);

    Hertz GetUnits() const;
    QString GetUnitString() const;
    // "%s%.6f" and the unit chosen by magnitude, e.g. "1.500000 GHz".
    QString GetFreqString() const;

    // Parses typed text such as "1.5 GHz", "-5k" or a bare number (read in
    // the unit of f's current value). Returns false, leaving f alone, when
    // the number part does not convert. An unknown suffix is not an error.
    static bool IsValidFreqString(QString text, Frequency& f);

    friend bool operator==(Frequency a, Frequency b) { return a.m_hz == b.m_hz; }
    friend bool operator!=(Frequency a, Frequency b) { return a.m_hz != b.m_hz; }

private:
    double m_hz;
};

Q_DECLARE_METATYPE(Frequency)

// Compact text for the status bar's IF bandwidth: "1.50M", "250k", "15.0H",
// "5.00Hz", "0 Hz".
QString getShortFrequencyString(double hz);
