#pragma once
// The production tools' tests: a window on one emulated instrument (serial
// 1234, noise off), run in a fresh working directory, with a kit of ideal
// standards in the user kit folder and an operator that answers every box
// and dialog the tools open, switching the connected standards as it goes.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <ostream>
#include <map>
#include <memory>
#include <string>

#include "application_settings.h"
#include "cal_setup_dlg.h"
#include "calkit_select_dialog.h"
#include "kvemu_client.h"
#include "sol_cal_dlg.h"
#include "solt_cal_dlg.h"
#include "vna_calkit.h"
#include "vna_calkit_catalogue.h"
#include "widget_actions.h"
#include "window_fixture.h"

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '[' << l.join(QStringLiteral(" | ")).toStdString() << ']';
}

namespace factorytest {

// The instrument reports "00001234": the file names pad 1234 with blanks.
constexpr int kSerial = 1234;
const QString kKitName = QStringLiteral("Factory Test Kit");

// Standards of the test kit.
enum KitId : int { IdShort = 1, IdOpen = 2, IdLoad = 3, IdThru = 4 };

inline void SaveUserKit(const VNACalKit& kit, const QString& name)
{
    QDir().mkpath(UserCalKitFolder());
    ApplicationSettings file(UserCalKitFolder() + name + QStringLiteral(".kvk"));
    file.Clear();
    kit.Save(file);
    ASSERT_EQ(file.Sync(), QSettings::NoError);
}

// Ideal model standards, which the emulator's short, open, load and thru are.
inline void WriteTestKit()
{
    VNACalKit kit;
    kit.Description = QStringLiteral("ideal standards");
    const struct {
        int id;
        VNAStandard type;
        CalClass cls;
    } entries[] = {{IdShort, VNAStandardShort, CalClassShort},
                   {IdOpen, VNAStandardOpen, CalClassOpen},
                   {IdLoad, VNAStandardLoad, CalClassLoad},
                   {IdThru, VNAStandardThru, CalClassThru}};
    for (const auto& e : entries) {
        CalKitStandardInfo s;
        s.ID = e.id;
        s.Type = e.type;
        s.Description = VNAStandardToString(e.type);
        kit.standards.append(s);
        kit.PutStandardInClass(e.id, e.cls);
    }
    SaveUserKit(kit, kKitName);
}

inline void Present(const std::string& description)
{
    ASSERT_EQ(kvemu::Connect(-1, description), 0) << description;
}

// Measures every required step of a two-port dialog with the test kit.
inline void MeasureSOLT(SOLTCalDlg* d)
{
    Present("port1 = short\nport2 = short\n");
    d->MeasShort(0, IdShort);
    d->MeasShort(1, IdShort);
    Present("port1 = open\nport2 = open\n");
    d->MeasOpen(0, IdOpen);
    d->MeasOpen(1, IdOpen);
    Present("port1 = load\nport2 = load\n");
    d->MeasLoad(0, IdLoad);
    d->MeasLoad(1, IdLoad);
    Present("between = thru\n");
    d->MeasThru(IdThru);
    d->checkIfCalDone();
}

// The same for a one-port dialog at port 1.
inline void MeasureSOL(SOLCalDlg* d)
{
    Present("port1 = short\n");
    d->MeasShort(IdShort);
    Present("port1 = open\n");
    d->MeasOpen(IdOpen);
    Present("port1 = load\n");
    d->MeasLoad(IdLoad);
    d->checkIfCalDone();
}

// Answers whatever the tools open, in the order it appears.
class Operator {
public:
    struct Box {
        QString title;
        QString text;
    };

    Operator()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }

    // What to do with each kind; empty actions cancel.
    bool acceptSetup = true;
    QString kit = kKitName;
    std::function<void(SOLTCalDlg*)> twoPort = MeasureSOLT;
    std::function<void(SOLCalDlg*)> onePort = MeasureSOL;
    QString kitModel = QString::fromLatin1(CalKitFemaleModelStr); // empty: cancel
    QList<QString> inputs;                                         // null: cancel
    QList<QMessageBox::StandardButton> answers;                    // Yes/No questions, No when none left
    QString airlineFile;                                           // empty: cancel
    // What the operator connects when a box's text starts with the key.
    std::map<QString, std::string> connectFor;

    QList<Box> boxes;
    int setupDialogs = 0;
    int measureDialogs = 0;
    int fileDialogs = 0;

    QStringList Titles() const
    {
        QStringList t;
        for (const Box& b : boxes)
            t << b.title;
        return t;
    }

private:
    template <typename T>
    T* Next()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* t = qobject_cast<T*>(w);
            if (t && t->isVisible() && !Handled(w)) {
                m_handled.append(w);
                return t;
            }
        }
        return nullptr;
    }

    // Deleted widgets drop out, so a new one at a reused address counts as new.
    bool Handled(QWidget* w) const
    {
        for (const QPointer<QWidget>& p : m_handled)
            if (p == w)
                return true;
        return false;
    }

    void Poll()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                if (Handled(w))
                    continue;
                m_handled.append(w);
                boxes.append({box->windowTitle(), box->text()});
                for (const auto& [key, description] : connectFor)
                    if (box->text().startsWith(key))
                        kvemu::Connect(-1, description);
                QAbstractButton* yes = box->button(QMessageBox::Yes);
                QAbstractButton* no = box->button(QMessageBox::No);
                // The modal Yes/No box has buttons of its own, by role.
                for (QAbstractButton* b : box->buttons()) {
                    if (box->buttonRole(b) == QMessageBox::YesRole)
                        yes = b;
                    else if (box->buttonRole(b) == QMessageBox::NoRole)
                        no = b;
                }
                if (yes && no) {
                    const auto a = answers.isEmpty() ? QMessageBox::No : answers.takeFirst();
                    (a == QMessageBox::Yes ? yes : no)->click();
                } else if (!box->buttons().isEmpty()) {
                    box->buttons().first()->click();
                } else {
                    box->close();
                }
                return;
            }
            if (auto* input = qobject_cast<QInputDialog*>(w)) {
                const QString next = inputs.isEmpty() ? QString() : inputs.takeFirst();
                if (next.isNull()) {
                    input->reject();
                } else {
                    input->setTextValue(next);
                    input->accept();
                }
                return;
            }
        }
        // Dialogs that run measurements keep this poll going for their boxes.
        if (m_inDialog)
            return;
        m_inDialog = true;
        if (auto* setup = Next<CalSetupDlg>()) {
            ++setupDialogs;
            if (acceptSetup) {
                for (KVComboBox* combo : setup->findChildren<KVComboBox*>()) {
                    const int i = combo->findData(kit);
                    if (i >= 0)
                        combo->setCurrentIndex(i);
                }
                setup->verifyCalSetup();
            } else {
                setup->reject();
            }
        } else if (auto* solt = Next<SOLTCalDlg>()) {
            ++measureDialogs;
            if (twoPort)
                twoPort(solt);
            else
                solt->reject();
        } else if (auto* sol = Next<SOLCalDlg>()) {
            ++measureDialogs;
            if (onePort)
                onePort(sol);
            else
                sol->reject();
        } else if (auto* select = Next<CalKitSelectDialog>()) {
            auto* combo = select->findChild<KVComboBox*>();
            const int i = combo ? combo->findData(kitModel) : -1;
            if (kitModel.isEmpty() || i < 0) {
                select->reject();
            } else {
                combo->setCurrentIndex(i);
                PressButton(select, QStringLiteral("Save"));
            }
        } else if (auto* files = Next<QFileDialog>()) {
            ++fileDialogs;
            if (airlineFile.isEmpty()) {
                files->reject();
            } else {
                files->selectFile(airlineFile);
                static_cast<QDialog*>(files)->accept();
            }
        }
        m_inDialog = false;
    }

    QTimer m_timer;
    QList<QPointer<QWidget>> m_handled;
    bool m_inDialog = false;
};

class FactoryTest : public WindowTest {
protected:
    std::string Config() const override
    {
        return "KV7100_EMU_DEVICES=" + m_devices + "\nKV7100_EMU_NOISE=0\nKV7100_EMU_ERRORS=" + Errors() + "\n";
    }
    virtual std::string Errors() const { return "default"; }

    void SetUp() override
    {
        m_devices = "00001234";
        WindowTest::SetUp();
        if (HasFatalFailure())
            return;
        m_oldDir = QDir::currentPath();
        ASSERT_TRUE(m_work.isValid());
        ASSERT_TRUE(QDir::setCurrent(m_work.path()));
        WriteTestKit();
        Preferences::Get()->ShowStdSelectorOneStd = false;
    }

    void TearDown() override
    {
        WindowTest::TearDown();
        QDir::setCurrent(m_oldDir);
    }

    // The window, connected, with boxes shown.
    MainWindow& OpenShown()
    {
        MainWindow& w = Open();
        Hidden::Set(false);
        return w;
    }

    QString WorkPath(const QString& name) const { return m_work.filePath(name); }

    QTemporaryDir m_work;
    QString m_oldDir;
};

} // namespace factorytest
