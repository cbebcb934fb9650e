/*
 * Static functions that assign a MauryUCal's members directly; none calls another, so a test sets
 * identity, calibration data and the factory-read flag separately.
 */
#pragma once
// Fills a MauryUCal as a connection and a characterization read would,
// without a module.

#include "maury_ucal.h"

class MauryUCalTestPeer {
public:
    static void SetIdentity(MauryUCal& m, const QString& manufacturer, const QString& model,
                            const QString& serialNumber, const QString& firmwareVersion = QString())
    {
        m.m_manufacturer = manufacturer;
        m.m_model = model;
        m.m_serialNumber = serialNumber;
        m.m_firmwareVersion = firmwareVersion;
    }

    static void SetCalSet(MauryUCal& m, int set, const QVector<double>& freqs, const SParameters& data)
    {
        // Frequencies and data go in under the same set number; their lengths are not compared
        // here.
        m.m_calFreqs[set] = freqs;
        m.m_calData[set] = data;
    }

    static void SetFactoryCalRead(MauryUCal& m, bool read) { m.m_factoryCalRead = read; }
};
