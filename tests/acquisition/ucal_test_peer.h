#pragma once
// Fills a MauryUCal as a connection and a characterization read would,
// without a module.

#include "maury_ucal.h"

class MauryUCalTestPeer {
public:
    static void SetIdentity(MauryUCal& m, const QString& manufacturer, const QString& model,
                            const QString& serialNumber, const QString& firmwareVersion = QString())
    {
        m.manufacturer = manufacturer;
        m.model = model;
        m.serialNumber = serialNumber;
        m.firmwareVersion = firmwareVersion;
    }

    static void SetCalSet(MauryUCal& m, int set, const QVector<double>& freqs, const SParameters& data)
    {
        m.calFreqs[set] = freqs;
        m.calData[set] = data;
    }

    static void SetFactoryCalRead(MauryUCal& m, bool read) { m.factoryCalRead = read; }
};
