#pragma once
// One-port (.s1p) and two-port (.s2p) Touchstone files. Failures come back as
// false plus a translated message; nothing is shown or queued here.
#include <QString>
#include <QVector>

#include "network_parameters.h"
#include "vna_stimulus.h"

// Value format of a file.
enum SnPFormat : int {
    SnPFormatMA = 0, // linear magnitude, angle in degrees
    SnPFormatDB = 1, // 20 log10 of the magnitude, angle in degrees
    SnPFormatRI = 2, // real and imaginary part
};

// Writes "# GHz S MA R 50" data at the stimulus's linear grid, one point per
// element of data.S11. A one-port file holds S11 for port 0 and S22 otherwise.
// The file is replaced whole or not at all.
bool StoreSNPFile(const QString& path, const VNAStimulus& stimulus, const SParameters& data,
                  bool onePort, int port, QString& error);
// The same file with point i at freqs[i] (Hz), whatever the spacing; freqs
// holds one frequency per point.
bool StoreSNPFile(const QString& path, const QVector<double>& freqs, const SParameters& data, bool onePort,
                  int port, QString& error);

// Appends the file's frequencies (Hz) to freqs and its values to data; nothing
// is cleared first. The kind follows from the file name alone (".s1p" in any
// case is one-port); a one-port point appends 0 to S21, S12 and S22. Unless
// allowNonLinear, everything freqs then holds must be uniformly spaced. After a
// failure the outputs may hold part of the file: discard them.
bool LoadS2PFile(const QString& path, bool allowNonLinear, QVector<double>& freqs,
                 SParameters& data, bool& isOnePort, QString& error);
bool LoadS2PFile(const QString& path, bool allowNonLinear, QVector<double>& freqs,
                 SParameters& data, QString& error);
