// The program's entry: translation, command line, the one window, the event loop.
#include <QApplication>
#include <QLocale>
#include <QTranslator>

#include <memory>

#include "hidden.h"
#include "main_window.h"
#include "program_entry.h"
#include "program_look.h"
#include "style_manager.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    InitStyleResources();
    InstallProgramLook();

    QTranslator translator;
    ProgramEntry::LoadTranslation(translator,
                                  ProgramEntry::ChooseLanguage(ProgramEntry::StoredLanguage(), QLocale::system().name()));
    QApplication::installTranslator(&translator);

    // QApplication has removed its own options by now.
    ProgramEntry::ApplyArguments(QApplication::arguments().mid(1));

    int result = 0;
    {
        auto window = std::make_unique<MainWindow>(nullptr);
        if (Hidden::Get())
            window->hide();
        else
            window->show();
        result = QApplication::exec();
    }
    QApplication::removeTranslator(&translator);
    TearDownPreferences();
    return result;
}
