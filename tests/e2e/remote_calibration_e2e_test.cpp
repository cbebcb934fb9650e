// A remote calibration of the real program over TCP on the emulator: the
// client chooses a kit from the user folder, measures each standard while
// the test swaps what is connected (a sliding load is refused: nobody can
// move the slide), saves, and the program keeps its hands off the
// instrument in between.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "connection_switch.h"
#include "ideal_kit.h"
#include "scpi_program.h"

namespace {

using scpitest::Options;
using scpitest::Program;

const QString kEmptyQueue = QStringLiteral("0,No Error;");
using e2ekit::kKit;
using e2ekit::kSlidingLoadId;

class RemoteCalibrationE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        e2ekit::InstallIdealKit(m_program);
        ASSERT_FALSE(HasFatalFailure());
        Options o;
        o.devices = QStringLiteral("10000001");
        m_program.Start(o);
    }

    // What the ports see from now on; the emulator re-reads the file.
    void Attach(const QString& description)
    {
        ASSERT_TRUE(kvemu::WriteConnectionFile(m_program.ConnectionFile(), description.toStdString()));
    }

    Program m_program;
};

TEST_F(RemoteCalibrationE2E, OnePortOnEachPortFromMethodToSave)
{
    Program& p = m_program;
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(p.Query(":SENS:CORR:CKIT:CAT?").split(',').last(), kKit);
    p.Send(":SENS:CORR:COLL:CKIT:SEL " + kKit);
    EXPECT_EQ(p.Query(":SENS:CORR:COLL:CKIT:SEL?"), kKit);
    EXPECT_EQ(p.Query("INIT;*OPC?"), "1");

    for (int port : {1, 2}) {
        SCOPED_TRACE(port);
        const QString key = QStringLiteral("port%1 = ").arg(port);
        const QString n = QString::number(port);
        p.Send(":SENS:CORR:COLL:METH sol," + n);
        EXPECT_EQ(p.Query("SYST:ERR?"), kEmptyQueue);

        // Meanwhile nothing sweeps beside the dialog, and *OPC? does not wait.
        p.Send(":SENS:CORR:CSET:DEAC");
        EXPECT_EQ(p.Query("SYST:ERR?"), "-6,Invalid operation;Instrument in use by a dialog.");
        p.Send(":SENS:FREQ:STAR 1e9");
        EXPECT_EQ(p.Query("SYST:ERR?"), "-6,Invalid operation;Instrument in use by a dialog.");
        EXPECT_EQ(p.Query("*OPC?"), "1");

        Attach(key + "short\n");
        EXPECT_EQ(p.Query(":SENS:CORR:COLL:ACQ:SHOR? " + n + ",1"), "1");
        Attach(key + "open\n");
        EXPECT_EQ(p.Query(":SENS:CORR:COLL:ACQ:OPEN? " + n + ",2"), "1");
        p.Send(":SENS:CORR:COLL:SAVE \"early.vnacal\"");
        EXPECT_EQ(p.Query("SYST:ERR?"), "-200,Invalid operation;Calibration not complete. Cannot save.");
        EXPECT_EQ(p.Query(":SENS:CORR:COLL:ACQ:THRU? 4"), "0");
        EXPECT_EQ(p.Query("SYST:ERR?"), "-200,Invalid operation;Attempting to measure THRU on SOL calibration.");
        Attach(key + "load\n");
        EXPECT_EQ(p.Query(":SENS:CORR:COLL:ACQ:LOAD? " + n + "," + QString::number(kSlidingLoadId)), "0");
        EXPECT_EQ(p.Query("SYST:ERR?"), "-200,Invalid operation;Did not measure the minimum number of slides (5). "
                                        "Sliding load measurement failed.");
        EXPECT_EQ(p.Query(":SENS:CORR:COLL:ACQ:LOAD? " + n + ",3"), "1");

        const QString file = QDir(p.Home()).filePath(QStringLiteral("port%1.cal.vnacal").arg(port));
        p.Send(":SENS:CORR:COLL:SAVE \"" + file + "\"");
        EXPECT_EQ(p.Query("SYST:ERR?"), kEmptyQueue);
        EXPECT_TRUE(QFile::exists(file));
        EXPECT_EQ(p.Query(":SENS:CORR:CSET:NAME?;:SENS:CORR:CSET:TYPE?"), "port" + n + ";sol");
        EXPECT_FALSE(QFile::exists(QDir(p.Home()).filePath("early.vnacal")));
        // Sweeping again: a single sweep completes.
        EXPECT_EQ(p.Query("INIT;*OPC?"), "1");
    }
    p.Finish();
}

} // namespace
