#pragma once
// Runs text tests once as started and once with a decimal-comma locale as
// the default QLocale and as the C library's LC_NUMERIC, to show that texts
// do not depend on the user's locale. Where the system has no de_DE.UTF-8,
// it is built once per process with localedef into the temporary home.

#include <gtest/gtest.h>

#include <QLocale>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

#include "test_env.h"

extern char** environ;

enum class NumberLocale { AsStarted, DecimalComma };

namespace number_locale_detail {

inline const char* const kDecimalComma = "de_DE.UTF-8";

// The folder holding the built locale; empty when localedef failed.
inline const std::string& BuiltLocaleDir()
{
    static const std::string dir = [] {
        const std::string base = testenv::TempHome().toStdString() + "/locale";
        const std::string target = base + "/" + kDecimalComma;
        ::mkdir(base.c_str(), 0700);
        const char* argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", target.c_str(), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
            return std::string();
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return std::string();
        return base;
    }();
    return dir;
}

// Sets the C library's LC_NUMERIC to the decimal-comma locale, the system's
// or the built one (looked up through LOCPATH for this call only).
inline bool SetDecimalCommaC()
{
    if (std::setlocale(LC_NUMERIC, kDecimalComma))
        return true;
    const std::string& dir = BuiltLocaleDir();
    if (dir.empty())
        return false;
    const char* old = std::getenv("LOCPATH");
    const std::string saved = old ? old : "";
    ::setenv("LOCPATH", dir.c_str(), 1);
    const bool ok = std::setlocale(LC_NUMERIC, kDecimalComma) != nullptr;
    if (old)
        ::setenv("LOCPATH", saved.c_str(), 1);
    else
        ::unsetenv("LOCPATH");
    return ok;
}

} // namespace number_locale_detail

// Switches the default QLocale and the C library's LC_NUMERIC for a test and
// back; for fixtures that cannot derive from NumberLocaleTest.
class NumberLocaleSwitch {
public:
    // Call from SetUp; a failed switch fails the test.
    void Apply(NumberLocale l)
    {
        m_savedQt = QLocale();
        m_savedC = std::setlocale(LC_NUMERIC, nullptr);
        if (l != NumberLocale::DecimalComma)
            return;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        ASSERT_EQ(QLocale().toString(1.5), QStringLiteral("1,5"));
        ASSERT_TRUE(number_locale_detail::SetDecimalCommaC())
            << "de_DE.UTF-8 is neither installed nor buildable with localedef (Debian package locales)";
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.1f", 1.5);
        ASSERT_STREQ(buf, "1,5");
    }

    void Restore()
    {
        QLocale::setDefault(m_savedQt);
        std::setlocale(LC_NUMERIC, m_savedC.c_str());
    }

private:
    QLocale m_savedQt;
    std::string m_savedC;
};

class NumberLocaleTest : public ::testing::TestWithParam<NumberLocale> {
protected:
    void SetUp() override { m_switch.Apply(GetParam()); }
    void TearDown() override { m_switch.Restore(); }

private:
    NumberLocaleSwitch m_switch;
};

inline void PrintTo(NumberLocale l, std::ostream* os)
{
    *os << (l == NumberLocale::DecimalComma ? "DecimalComma" : "AsStarted");
}

inline std::string NumberLocaleName(const ::testing::TestParamInfo<NumberLocale>& info)
{
    return info.param == NumberLocale::DecimalComma ? "DecimalComma" : "AsStarted";
}

#define TB_INSTANTIATE_NUMBER_LOCALES(Suite)                                                      \
    INSTANTIATE_TEST_SUITE_P(Locales, Suite,                                                       \
                             ::testing::Values(NumberLocale::AsStarted, NumberLocale::DecimalComma), \
                             NumberLocaleName)
