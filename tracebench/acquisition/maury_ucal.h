#pragma once
// The uCal automated calibration module, a USB serial device: finding it,
// its identity, switching its standards, its temperature and the factory
// characterization it holds (seven sets: port A short, open, load, port B
// short, open, load, thru). Every call blocks while the module answers, at
// most 2000 ms per reply.
//
// Threads: GUI thread only. Each user makes its own driver object for the
// module found first and destroys it when done, which closes the port.

#include <QSerialPort>
#include <QSerialPortInfo>
#include <QString>
#include <QVector>

#include <complex>

#include "network_parameters.h"
#include "vna_cal_util.h"
#include "vna_calkit.h"

class MauryUCalTestPeer;

class MauryUCal {
public:
    // The standard switched in; also the characterization block numbers.
    enum State { Short = 0, Open = 1, Load = 2, Thru = 3 };

    static constexpr int CalSetCount = 7;

    // The modules attached, in the order the system lists them.
    static QList<QSerialPortInfo> FindDevices();

    // Stores the port; nothing is opened.
    explicit MauryUCal(const QSerialPortInfo& info);

    MauryUCal(const MauryUCal&) = delete;
    MauryUCal& operator=(const MauryUCal&) = delete;

    // Opens the port, reads the identity and switches to Short. True when
    // connected; a failure leaves the port closed.
    bool Connect();
    // Closes the port and forgets the identity and the characterization.
    void Disconnect();
    // False also once the module has been unplugged: a failed exchange that
    // finds its port gone closes it.
    bool IsConnected() const { return m_port.isOpen(); }

    // Switches the standards and asks which are in; true when the module
    // confirms exactly.
    bool SetState(State s);
    State GetState() const { return m_state; }

    // Degrees Celsius; 0.0 when not connected or on a failed reply.
    double GetTemp();
    // Whether the module reports its temperature in range.
    bool TempInRange();

    // Reads blocks 0 to 3 into the seven sets, once per connection.
    bool ReadFactoryCalibration();
    bool HasReadFactoryCalibration() const { return m_factoryCalRead; }

    QString Manufacturer() const { return m_manufacturer; }
    QString Model() const { return m_model; }
    QString SerialNumber() const { return m_serialNumber; }
    QString FirmwareVersion() const { return m_firmwareVersion; }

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

private:
    friend class MauryUCalTestPeer;

    // Discards waiting input, writes the command and reads one reply.
    bool Transact(const QString& command, QByteArray& reply);
    // Closes the port when its device has gone away.
    void CloseIfGone();
    // Writes the command and reads its reply; true when it is "A".
    bool SendCommand(const QString& command);
    // The "S?" reply as sent (line feed included); empty on a failure.
    QString ReadSwitchState();
    bool ReadCalBlock(int block, QByteArray& payload);

    QSerialPort m_port;
    QSerialPortInfo m_portInfo;
    QString m_manufacturer;
    QString m_model;
    QString m_serialNumber;
    QString m_firmwareVersion;
    State m_state = Short;
    bool m_factoryCalRead = false;
    QVector<double> m_calFreqs[CalSetCount];
    SParameters m_calData[CalSetCount];
};

// The wire format of a characterization block, apart from the port so that
// it can be checked on its own.
namespace MauryUCalBlock {
// Replies and headers longer than this without a line feed are refused.
constexpr int MaxLineBytes = 4096;
// Larger announced payloads are refused before anything is collected.
constexpr qint64 MaxPayloadBytes = qint64(64) << 20;

// The header line's text before its line feed: "R" and a decimal count
// above 0 and at most MaxPayloadBytes.
bool ParseHeader(const QByteArray& line, qint64& count);
// N frequencies and M (2 or 4) parameters of N complex points each; false
// when the payload is short or the counts are out of range.
bool Parse(const QByteArray& payload, QVector<double>& freqs, QVector<QVector<std::complex<double>>>& params);
} // namespace MauryUCalBlock

// A kit of data-based standards from the module's identity and its factory
// characterization, as the caller has read them. Sets without points are
// left out; the other standards keep their IDs.
VNACalKit MauryExtractFactoryCalKit(MauryUCal& module);
