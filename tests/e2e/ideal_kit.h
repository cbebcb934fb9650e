#pragma once
// A kit file of model standards with no offset and no parasitics: what the
// emulator's "short", "open", "load" and "thru" present.
#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>
#include <QString>

#include "application_settings.h"
#include "scpi_program.h"
#include "vna_cal_util.h"
#include "vna_calkit.h"

namespace e2ekit {

inline const QString kKit = QStringLiteral("Ideal Bench");
constexpr int kSlidingLoadId = 5;

// Writes kKit into folder.
inline void WriteIdealKit(const QString& folder)
{
    VNACalKit kit;
    kit.name = kKit;
    kit.Description = QStringLiteral("ideal standards");
    const struct {
        int id;
        VNAStandard type;
        CalClass cls;
    } standards[] = {{1, VNAStandardShort, CalClassShort},
                     {2, VNAStandardOpen, CalClassOpen},
                     {3, VNAStandardLoad, CalClassLoad},
                     {4, VNAStandardThru, CalClassThru}};
    for (const auto& s : standards) {
        CalKitStandardInfo info;
        info.ID = s.id;
        info.Type = s.type;
        info.Description = VNAStandardToString(s.type);
        kit.standards.append(info);
    }
    for (const auto& s : standards)
        kit.PutStandardInClass(s.id, s.cls);
    // A slide, which nobody can move during a remote calibration.
    CalKitStandardInfo slide;
    slide.ID = kSlidingLoadId;
    slide.Type = VNAStandardSlidingLoad;
    slide.Description = VNAStandardToString(VNAStandardSlidingLoad);
    kit.standards.append(slide);
    ApplicationSettings settings(QDir(folder).filePath(kKit + calKitFileExt));
    kit.Save(settings);
    ASSERT_EQ(settings.Sync(), QSettings::NoError);
}

// The kit in a folder of the program's home, which its preferences name as
// the user's kit folder; before Start.
inline void InstallIdealKit(scpitest::Program& p)
{
    const QString kits = QDir(p.Home()).filePath(QStringLiteral("kits"));
    ASSERT_TRUE(QDir().mkpath(kits));
    WriteIdealKit(kits);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    QDir().mkpath(QFileInfo(p.PreferencesPath()).path());
    QSettings ini(p.PreferencesPath(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("DefaultUserCalKitDirectory"), kits);
}

} // namespace e2ekit
