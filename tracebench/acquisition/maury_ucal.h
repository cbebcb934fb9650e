#pragma once
// The uCal automated calibration module: who it is and what its factory
// characterization holds. The identity and the seven characterization sets
// are filled only by the driver's connection and read of the module; until
// then they are empty. GUI thread only.

#include <QSerialPortInfo>
#include <QString>
#include <QVector>

#include "network_parameters.h"
#include "vna_cal_util.h"
#include "vna_calkit.h"

class MauryUCalTestPeer;

class MauryUCal {
public:
    // Characterization sets: port A short, open, load, port B short, open,
    // load, thru.
    static constexpr int CalSetCount = 7;

    // Stores the port; nothing is opened.
    explicit MauryUCal(const QSerialPortInfo& info);

    MauryUCal(const MauryUCal&) = delete;
    MauryUCal& operator=(const MauryUCal&) = delete;

    QString Manufacturer() const { return manufacturer; }
    QString Model() const { return model; }
    QString SerialNumber() const { return serialNumber; }
    QString FirmwareVersion() const { return firmwareVersion; }

    // From the second "-" field of the model text; Other when it is none of
    // the known codes or missing.
    VNAConnector GetConnectorType() const;
    // port 0 is port A, 1 port B: the letter at that position of the third
    // "-" field, "M" male, anything else female; male when there is none.
    VNAGender GetPortGender(int port) const;
    QString GetDisplayName() const;

    // Empty for a set that was not read and for a set number outside 0..6.
    const QVector<double>& GetCalFreqs(int set) const;
    const SParameters& GetCalData(int set) const;
    bool HasReadFactoryCalibration() const { return factoryCalRead; }

private:
    friend class MauryUCalTestPeer;

    QSerialPortInfo portInfo;
    QString manufacturer;
    QString model;
    QString serialNumber;
    QString firmwareVersion;
    bool factoryCalRead = false;
    QVector<double> calFreqs[CalSetCount];
    SParameters calData[CalSetCount];
};

// A kit of data-based standards from the module's identity and its factory
// characterization, as the caller has read them. Sets without points are
// left out; the other standards keep their IDs.
VNACalKit MauryExtractFactoryCalKit(MauryUCal& module);
