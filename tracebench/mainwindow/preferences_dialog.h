#pragma once
// "Preferences": edits the program-wide preferences and the display colours
// held in memory. OK copies the fields into both stores; nothing is written
// to the file here (the stores write themselves at exit). Four pages chosen
// by the "Category" buttons: General, Colors, Language, SCPI. GUI thread only.

#include "color_prefs.h"
#include "kv_widgets.h"

class KVDoubleLineEdit;
class KVIntLineEdit;
class QButtonGroup;
class QListWidget;
class QStackedWidget;

class PreferencesDialog : public KVDialog {
    Q_OBJECT
public:
    enum Page : int { PageGeneral = 0, PageColors = 1, PageLanguage = 2, PageScpi = 3 };

    explicit PreferencesDialog(QWidget* parent);

private slots:
    void acceptPressed();
    void clearPreferences();

private:
    QWidget* BuildGeneralPage();
    QWidget* BuildColorsPage();
    QWidget* BuildLanguagePage();
    QWidget* BuildScpiPage();

    QButtonGroup* m_categories;
    QStackedWidget* m_pages;

    KVCheckBox* m_traceAntialiasing = nullptr;
    KVDoubleLineEdit* m_traceThickness = nullptr;
    KVDoubleLineEdit* m_graticuleWidth = nullptr;
    KVCheckBox* m_graticuleDotted = nullptr;
    KVCheckBox* m_highlightActivePlot = nullptr;
    KVCheckBox* m_showSweepIndicator = nullptr;
    KVIntLineEdit* m_fontSize = nullptr;
    KVComboBox* m_panelLocation = nullptr;
    KVCheckBox* m_panelsInScreenshot = nullptr;
    KVCheckBox* m_confirmPreset = nullptr;
    KVCheckBox* m_showStdSelectorOneStd = nullptr;
    KVCheckBox* m_useFactoryCal = nullptr;
    KVCheckBox* m_presetPowerOn = nullptr;
    KVComboBox* m_presetPowerLevel = nullptr;

    KVColorButton* m_accent = nullptr;
    KVColorButton* m_background = nullptr;
    KVColorButton* m_activeBackground = nullptr;
    KVColorButton* m_text = nullptr;
    KVColorButton* m_graticule = nullptr;
    KVColorButton* m_traceColors[ColorPrefs::TraceColorCount] = {};

    QListWidget* m_languages = nullptr;

    KVCheckBox* m_scpiEnabled = nullptr;
    KVIntLineEdit* m_scpiPort = nullptr;
    KVCheckBox* m_scpiLockoutDialog = nullptr;
    KVCheckBox* m_scpiLogEnabled = nullptr;
    KVIntLineEdit* m_scpiLogMaxEntries = nullptr;
    KVIntLineEdit* m_scpiLogMaxLength = nullptr;
    KVCheckBox* m_scpiLogFifo = nullptr;
};
