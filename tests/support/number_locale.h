#pragma once
// Runs text tests once as started and once with a decimal-comma locale as
// the default QLocale (and as the C library's LC_NUMERIC where the system has
// de_DE.UTF-8), to show that texts do not depend on the user's locale.

#include <gtest/gtest.h>

#include <QLocale>

#include <clocale>
#include <cstdio>
#include <ostream>
#include <string>

enum class NumberLocale { AsStarted, DecimalComma };

class NumberLocaleTest : public ::testing::TestWithParam<NumberLocale> {
protected:
    void SetUp() override
    {
        m_savedQt = QLocale();
        m_savedC = std::setlocale(LC_NUMERIC, nullptr);
        if (GetParam() != NumberLocale::DecimalComma)
            return;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        ASSERT_EQ(QLocale().toString(1.5), QStringLiteral("1,5"));
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%.1f", 1.5);
            ASSERT_STREQ(buf, "1,5");
        }
    }

    void TearDown() override
    {
        QLocale::setDefault(m_savedQt);
        std::setlocale(LC_NUMERIC, m_savedC.c_str());
    }

private:
    QLocale m_savedQt;
    std::string m_savedC;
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
