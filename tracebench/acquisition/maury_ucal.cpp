/*
 * Drives the calibration module with short text commands and turns its stored characterization
 * into a calibration kit. Every exchange goes through Transact, which allows one command and one
 * reply at a time. Connect has to succeed first; ReadFactoryCalibration then fetches four blocks,
 * which ReadCalBlock collects and MauryUCalBlock::Parse decodes into the seven sets.
 * MauryExtractFactoryCalKit does no port traffic, so it finds only what those two calls have
 * stored. The open port is the one sign of a live connection, and a failed exchange may close it.
 */
#include "maury_ucal.h"

#include <QDataStream>
#include <QDebug>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <cmath>

namespace {

// The model text's "-" fields; empty fields count, so "X--35" has three.
QStringList ModelFields(const QString& model)
{
    return model.split(QLatin1Char('-'), Qt::KeepEmptyParts);
}

// Guards the fixed arrays of sets, because the public getters take the set number from their
// callers.
bool ValidSet(int set)
{
    return set >= 0 && set < MauryUCal::CalSetCount;
}

struct ModuleStandard {
    int set;
    const char* description;
    int port;  // module port presenting it; its gender is that port's
    bool reflectOnly;
    CalClass cls;
};

// One row per characterization set; the standard's ID is the set + 1.
const ModuleStandard kModuleStandards[MauryUCal::CalSetCount] = {
    {0, "Port 1 Short", 0, true, CalClassShort},
    {1, "Port 1 Open", 0, true, CalClassOpen},
    {2, "Port 1 Load", 0, true, CalClassLoad},
    {3, "Port 2 Short", 1, true, CalClassShort},
    {4, "Port 2 Open", 1, true, CalClassOpen},
    {5, "Port 2 Load", 1, true, CalClassLoad},
    {6, "Thru", 0, false, CalClassThru},
};

} // namespace

MauryUCal::MauryUCal(const QSerialPortInfo& info)
    : m_portInfo(info)
{
}

namespace {

constexpr int kReplyTimeoutMs = 2000;
constexpr quint16 kVendorId = 0x263A;
constexpr quint16 kProductId = 0x002A;

// Names a serial device (a pseudo-terminal of the module's emulator) in
// place of the system's scan. Read by FindDevices and Connect only.
bool PortSeam(QString& path)
{
    if (!qEnvironmentVariableIsSet("TRACEBENCH_UCAL_PORT"))
        return false;
    path = qEnvironmentVariable("TRACEBENCH_UCAL_PORT");
    return true;
}

// A reply read as 8-bit text, which ends at its first NUL byte.
QString TextUpToNul(const QByteArray& bytes)
{
    // The length is bounded by the array's size, so a reply without a NUL is taken whole.
    return QString::fromUtf8(bytes.constData(), int(qstrnlen(bytes.constData(), uint(bytes.size()))));
}

// Collects into buf until it holds a line feed. What the port has buffered
// counts first: a wait sees only bytes that arrive after it starts.
bool ReadLine(QSerialPort& port, QByteArray& buf)
{
    // Bytes behind the line feed stay in buf. ReadCalBlock depends on this, because the start of a
    // binary payload can arrive in the same chunk as its header line.
    for (;;) {
        buf += port.readAll();
        if (buf.contains('\n'))
            return true;
        // Tested after the line feed, so a large chunk that holds a header and much of its payload
        // is still accepted; only an unfinished line of more than 4096 bytes is refused.
        if (buf.size() > MauryUCalBlock::MaxLineBytes)
            return false;
        if (!port.waitForReadyRead(kReplyTimeoutMs))
            return false;
    }
}

// The commands that bring one standard in and the answer that proves it. A null command means the
// step needs only one, as for the thru, which has no separate switch per port.
struct SwitchStep {
    const char* commands[2];
    const char* confirmation;  // the "S?" reply, line feed included
};

// Indexed by MauryUCal::State: port A first, then port B.
const SwitchStep kSwitchSteps[] = {
    {{"S10\n", "S01\n"}, "11\n"},
    {{"S20\n", "S02\n"}, "22\n"},
    {{"S30\n", "S03\n"}, "33\n"},
    {{"S4\n", nullptr}, "4\n"},
};

} // namespace

QList<QSerialPortInfo> MauryUCal::FindDevices()
{
    // With the seam set, a default-constructed info stands for the one device. It carries no path;
    // Connect asks PortSeam again and then ignores the info it was built with.
    QString seam;
    if (PortSeam(seam))
        return QFileInfo::exists(seam) ? QList<QSerialPortInfo>{QSerialPortInfo()} : QList<QSerialPortInfo>{};
    QList<QSerialPortInfo> found;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        if (info.hasVendorIdentifier() && info.vendorIdentifier() == kVendorId && info.hasProductIdentifier()
            && info.productIdentifier() == kProductId) {
            found.append(info);
        }
    }
    return found;
}

bool MauryUCal::Connect()
{
    // An open port counts as connected: the identity is not read again and the switches stay as
    // they are.
    if (m_port.isOpen())
        return true;
    QString seam;
    if (PortSeam(seam))
        m_port.setPortName(seam);
    else
        m_port.setPort(m_portInfo);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadWrite))
        return false;

    QByteArray reply;
    if (!Transact(QStringLiteral("I?\n"), reply)) {
        m_port.close();
        return false;
    }
    // Empty fields are kept so that each value stays at its position: "A,,12,1.0" has an empty
    // model and still the serial number 12. Fields after the fourth are ignored.
    const QStringList fields = TextUpToNul(reply).trimmed().split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (fields.size() < 4) {
        m_port.close();
        return false;
    }
    m_manufacturer = fields[0].trimmed();
    m_model = fields[1].trimmed();
    m_serialNumber = fields[2].trimmed();
    m_firmwareVersion = fields[3].trimmed();
    // The module may still have another standard switched in from earlier use; this brings it in
    // line with m_state before anyone relies on GetState.
    if (!SetState(Short)) {
        m_port.close();
        return false;
    }
    return true;
}

void MauryUCal::Disconnect()
{
    if (m_port.isOpen())
        m_port.close();
    // Cleared even when CloseIfGone has already closed the port, so this call is also what resets
    // the object after an unplug. Dropping m_factoryCalRead makes the next connection read its own
    // characterization, as it may be to a different module.
    m_manufacturer.clear();
    m_model.clear();
    m_serialNumber.clear();
    m_firmwareVersion.clear();
    m_state = Short;
    m_factoryCalRead = false;
    for (int set = 0; set < CalSetCount; ++set) {
        m_calFreqs[set].clear();
        m_calData[set].Clear();
    }
}

// The command must bring its own line feed. On success the reply holds at least one full line and
// possibly bytes after it; on failure it may hold a fragment, so callers look at the return value
// first.
bool MauryUCal::Transact(const QString& command, QByteArray& reply)
{
    reply.clear();
    if (!m_port.isOpen())
        return false;
    // A reply that came after its command gave up must not answer this one.
    m_port.clear(QSerialPort::Input);
    m_port.readAll();
    qDebug().noquote() << "Command:" << command.trimmed();
    m_port.write(command.toLatin1());
    if (!m_port.waitForBytesWritten(kReplyTimeoutMs)) {
        CloseIfGone();
        return false;
    }
    const bool ok = ReadLine(m_port, reply);
    // The reply's line; a block's binary payload is left out of the log.
    const int lf = reply.indexOf('\n');
    qDebug() << "Response:" << (lf < 0 ? reply.left(80) : reply.left(lf + 1));
    if (!ok)
        CloseIfGone();
    return ok;
}

void MauryUCal::CloseIfGone()
{
    // The module was unplugged: its port can never answer again, and the
    // callers must be able to tell that from a switch it did not confirm.
    if (m_port.error() == QSerialPort::ResourceError) {
        qDebug() << "uCal module gone:" << m_port.errorString();
        m_port.close();
    }
}

bool MauryUCal::SendCommand(const QString& command)
{
    QByteArray reply;
    return Transact(command, reply) && reply.trimmed() == "A";
}

QString MauryUCal::ReadSwitchState()
{
    QByteArray reply;
    if (!Transact(QStringLiteral("S?\n"), reply))
        return QString();
    qDebug() << "Read switch state response" << reply;
    return TextUpToNul(reply);
}

bool MauryUCal::SetState(State s)
{
    if (!m_port.isOpen() || s < Short || s > Thru)
        return false;
    const SwitchStep& step = kSwitchSteps[s];
    // A refused command is logged and the sequence goes on, since only the state read back
    // afterwards decides the result.
    for (const char* command : step.commands) {
        if (command && !SendCommand(QLatin1String(command)))
            qDebug() << "Switch command not accepted:" << command;
    }
    // Compared untrimmed, line feed included. For Load the commands are S30 and S03 and the reply
    // must be "33" with its line feed; a failed read gives an empty string, which never matches.
    // On a mismatch m_state keeps the last confirmed standard.
    if (ReadSwitchState() != QLatin1String(step.confirmation))
        return false;
    m_state = s;
    return true;
}

double MauryUCal::GetTemp()
{
    QByteArray reply;
    if (!Transact(QStringLiteral("T?\n"), reply))
        return 0.0;
    bool ok = false;
    // The C locale keeps the decimal point independent of the user's settings. Text such as "nan"
    // or "inf" can convert successfully, hence the extra finite test.
    const double t = QLocale::c().toDouble(QString::fromLatin1(reply).trimmed(), &ok);
    return ok && std::isfinite(t) ? t : 0.0;
}

bool MauryUCal::TempInRange()
{
    QByteArray reply;
    // A failed exchange also reads as out of range.
    return Transact(QStringLiteral("N?\n"), reply) && QString::fromLatin1(reply).trimmed() == QLatin1String("1");
}

bool MauryUCal::ReadCalBlock(int block, QByteArray& payload)
{
    payload.clear();
    QByteArray reply;
    if (!Transact(QStringLiteral("G%1\n").arg(block), reply))
        return false;
    // Found in every case, because Transact succeeds only once the reply contains a line feed.
    const int lf = reply.indexOf('\n');
    qint64 count = 0;
    if (!MauryUCalBlock::ParseHeader(reply.left(lf), count))
        return false;
    payload = reply.mid(lf + 1);
    // The payload is binary and may contain line feeds, so the announced count alone ends it. The
    // timeout applies to each wait, so a long block may take longer in total as long as bytes keep
    // coming.
    for (;;) {
        payload += m_port.readAll();
        if (payload.size() >= count)
            return true;
        if (!m_port.waitForReadyRead(kReplyTimeoutMs))
            return false;
    }
}

bool MauryUCal::ReadFactoryCalibration()
{
    if (!m_port.isOpen())
        return false;
    if (m_factoryCalRead)
        return true;
    // The flag is set only after all four blocks, so a failure makes the next call start again at
    // block 0. Sets stored before the failure stay filled: if block 2 fails, sets 0, 1, 3 and 4
    // hold data.
    for (int block = Short; block <= Thru; ++block) {
        QByteArray payload;
        QVector<double> freqs;
        QVector<QVector<std::complex<double>>> params;
        if (!ReadCalBlock(block, payload) || !MauryUCalBlock::Parse(payload, freqs, params))
            return false;
        const int n = freqs.size();
        if (block == Thru) {
            // Without all four parameters the thru cannot be filled.
            if (params.size() != 4)
                return false;
            m_calFreqs[6] = freqs;
            m_calData[6].Resize(n);
            m_calData[6].S11 = params[0];
            m_calData[6].S21 = params[1];
            m_calData[6].S12 = params[2];
            m_calData[6].S22 = params[3];
        } else {
            // Sets n and n + 3: ports A and B of the same standard.
            for (int port = 0; port < 2; ++port) {
                // Block 1, the open, fills set 1 from the first parameter and set 4 from the
                // second. Parse accepts only 2 or 4 parameters, so both exist.
                const int set = block + 3 * port;
                m_calFreqs[set] = freqs;
                m_calData[set].Resize(n);
                m_calData[set].S11 = params[port];
            }
        }
    }
    m_factoryCalRead = true;
    return true;
}

bool MauryUCalBlock::ParseHeader(const QByteArray& line, qint64& count)
{
    const QString text = QString::fromLatin1(line).trimmed();
    if (!text.startsWith(QLatin1Char('R')))
        return false;
    bool ok = false;
    // "R8048" gives 8048, while "R0", "R-5" and "R12x" are refused. On refusal count is left
    // untouched.
    const qint64 value = text.midRef(1).toLongLong(&ok, 10);
    if (!ok || value < 1 || value > MaxPayloadBytes)
        return false;
    count = value;
    return true;
}

bool MauryUCalBlock::Parse(const QByteArray& payload, QVector<double>& freqs,
                           QVector<QVector<std::complex<double>>>& params)
{
    freqs.clear();
    params.clear();
    const qint64 size = payload.size();
    QDataStream in(payload);
    in.setByteOrder(QDataStream::LittleEndian);
    in.setFloatingPointPrecision(QDataStream::DoublePrecision);
    // Counts are checked against the payload before anything is reserved.
    qint32 n = 0;
    if (size < 4)
        return false;
    in >> n;
    // The 8 covers the two 4-byte counts. Passing this test means that all frequencies and the
    // second count can be read. The 64-bit arithmetic keeps a huge count from wrapping round to a
    // small size.
    if (n < 1 || 8 + 8 * qint64(n) > size)
        return false;
    freqs.resize(n);
    for (double& f : freqs)
        in >> f;
    qint32 m = 0;
    in >> m;
    // Each complex point takes two doubles, 16 bytes. With 201 points and 2 parameters the payload
    // needs 8 + 1608 + 6432 = 8048 bytes; extra bytes at the end are ignored.
    if ((m != 2 && m != 4) || 8 + 8 * qint64(n) + 16 * qint64(m) * qint64(n) > size)
        return false;
    params.resize(m);
    for (QVector<std::complex<double>>& p : params) {
        p.resize(n);
        for (std::complex<double>& v : p) {
            double re = 0.0, im = 0.0;
            in >> re >> im;
            v = {re, im};
        }
    }
    return in.status() == QDataStream::Ok;
}

VNAConnector MauryUCal::GetConnectorType() const
{
    // A model "X-35-MF" splits into "X", "35" and "MF", so the code compared is "35". The match is
    // exact.
    const QStringList fields = ModelFields(m_model);
    if (fields.size() < 2)
        return VNAConnectorOther;
    const QString& code = fields[1];
    if (code == QLatin1String("35"))
        return VNAConnector3_5mm;
    if (code == QLatin1String("7"))
        return VNAConnectorAPC;
    if (code == QLatin1String("N"))
        return VNAConnectorN;
    if (code == QLatin1String("292"))
        return VNAConnector2_92mm;
    return VNAConnectorOther;
}

VNAGender MauryUCal::GetPortGender(int port) const
{
    const QStringList fields = ModelFields(m_model);
    if (fields.size() < 3 || port < 0 || port >= fields[2].size())
        return VNAGenderMale;
    // With "MF" port 0 is male and port 1 female. The comparison is case-sensitive, and a port
    // beyond the end of the field has already been answered as male.
    return fields[2][port] == QLatin1Char('M') ? VNAGenderMale : VNAGenderFemale;
}

QString MauryUCal::GetDisplayName() const
{
    return m_model + QStringLiteral(" - ") + VNAConnectorToString(GetConnectorType()) + QStringLiteral(" - ")
           + m_manufacturer + QStringLiteral(" SN:") + m_serialNumber;
}

const QVector<double>& MauryUCal::GetCalFreqs(int set) const
{
    // The getter returns a reference, so an invalid set needs an object that outlives the call.
    // References to real sets last as long as the module object, but Disconnect empties what they
    // refer to.
    static const QVector<double> none;
    return ValidSet(set) ? m_calFreqs[set] : none;
}

const SParameters& MauryUCal::GetCalData(int set) const
{
    static const SParameters none;
    return ValidSet(set) ? m_calData[set] : none;
}

VNACalKit MauryExtractFactoryCalKit(MauryUCal& module)
{
    VNACalKit kit;
    kit.name = module.Model();
    kit.Description = module.Manufacturer() + QStringLiteral(" ") + module.Model() + QStringLiteral(" SN:")
                      + module.SerialNumber();
    kit.Connector = module.GetConnectorType();
    kit.IsUCal = true;
    kit.IsFactoryUCal = true;

    const VNAGender genders[2] = {module.GetPortGender(0), module.GetPortGender(1)};
    for (const ModuleStandard& row : kModuleStandards) {
        const QVector<double>& freqs = module.GetCalFreqs(row.set);
        // Leaving a set out does not renumber the rest: with only the port 2 sets read, the kit
        // holds IDs 4, 5 and 6.
        if (freqs.isEmpty())
            continue;
        CalKitStandardInfo std;
        std.ID = row.set + 1;
        std.Type = VNAStandardData;
        std.Description = QString::fromLatin1(row.description);
        std.Gender = genders[row.port];
        std.UCalPort = row.port;
        std.DataReflectOnly = row.reflectOnly;
        std.FMin = 0.0;
        // Relies on the block listing its frequencies in ascending order.
        std.FMax = freqs.last();
        std.Z0 = 50.0;
        std.DataFreqs = freqs;
        std.data = module.GetCalData(row.set);
        kit.standards.append(std);
        kit.PutStandardInClass(std.ID, row.cls);
    }
    return kit;
}
