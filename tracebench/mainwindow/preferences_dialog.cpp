/*
 * Builds a modal-style form over two in-memory stores, Preferences and ColorPrefs, and copies the
 * form back into them on OK. The constructor creates all four pages at once, each builder reading
 * the stores into freshly made widgets whose pointers are kept as members. A button group and a
 * stacked widget share the Page numbering, so a click on a category selects its page directly.
 * acceptPressed() later reads those same members from every page, visible or not, which is why a
 * new setting needs three matching edits: the widget in a builder, its form row, and its line in
 * acceptPressed().
 */
#include "preferences_dialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "entry_widgets.h"
#include "message_boxes.h"
#include "preferences.h"
#include "vna_meas.h"

namespace {

// Multiplied by the dialog font's line height, so the column grows with the font: a height of 16
// pixels gives 176.
constexpr int kCategoryWidthInLines = 11;

// Limits and steps handed to the numeric fields below. kRealStep serves both real-valued fields,
// and kIntStep every whole-number one.
constexpr double kThicknessMin = 0.5;
constexpr double kThicknessMax = 5.0;
constexpr double kGraticuleMin = 1.0;
constexpr double kGraticuleMax = 5.0;
constexpr double kRealStep = 1.0;
constexpr int kFontSizeMin = 8;
constexpr int kFontSizeMax = 24;
// Spans the whole 16-bit range of port numbers.
constexpr int kPortMin = 0;
constexpr int kPortMax = 65535;
// Shared by the log's entry count and its message length, so a change here moves both limits.
constexpr int kLogMin = 1;
constexpr int kLogMax = 65535;
constexpr int kIntStep = 1;

// "ControlPanelOrientation".
constexpr int kPanelsRight = 0;
// These numbers are the stored preference itself and also the combo box's item data, so
// renumbering them would change what an already stored setting means.
constexpr int kPanelsLeft = 1;

// This is the value that gets stored, so it stays untranslated, unlike the label shown beside it.
// ChooseLanguage() in program_entry.cpp compares against the same spelling to fall back to the
// system locale.
const QString kDefaultLanguage = QStringLiteral("Default");

// The four helpers return widgets without a parent. Each one gets its owner when its page's form
// layout takes it through addRow(), so a widget made here must end up in a layout.
KVCheckBox* CheckBox(bool checked, const QString& tip = QString())
{
    auto* box = new KVCheckBox;
    box->setChecked(checked);
    // Without a tip the box keeps its default tooltip state.
    if (!tip.isEmpty())
        box->setToolTip(tip);
    return box;
}

// Step and range are configured before the value, so the field already knows its limits when the
// stored number arrives.
KVDoubleLineEdit* DoubleField(double value, double min, double max)
{
    auto* edit = new KVDoubleLineEdit;
    edit->SetIncrement(true, kRealStep);
    edit->SetRange(min, max);
    edit->SetDouble(value);
    return edit;
}

KVIntLineEdit* IntField(int value, int min, int max)
{
    auto* edit = new KVIntLineEdit;
    edit->SetIncrement(true, kIntStep);
    edit->SetRange(min, max);
    edit->SetInt(value);
    return edit;
}

KVColorButton* ColorField(QColor color)
{
    auto* button = new KVColorButton;
    button->SetColor(color);
    return button;
}

} // namespace

// The button group is a QObject but no widget, so no layout would ever adopt it; the dialog is its
// parent instead. The stacked widget starts without one and is adopted when its row joins the
// dialog's layout.
PreferencesDialog::PreferencesDialog(QWidget* parent)
    : KVDialog(parent), m_categories(new QButtonGroup(this)), m_pages(new QStackedWidget)
{
    setWindowTitle(tr("Preferences"));
    Preferences::Get();
    ColorPrefs::Get();

    auto* category = new QGroupBox(tr("Category"));
    category->setFixedWidth(kCategoryWidthInLines * QFontMetrics(font()).height());
    auto* categoryColumn = new QVBoxLayout(category);
    m_categories->setExclusive(true);
    // Indexed by Page value, so the order must follow the enum, and a new page needs its name here
    // as well as a new upper bound in the loop.
    const QString names[] = {tr("General"), tr("Colors"), tr("Language"), tr("SCPI")};
    for (int id = PageGeneral; id <= PageScpi; ++id) {
        auto* button = new QRadioButton(names[id]);
        m_categories->addButton(button, id);
        categoryColumn->addWidget(button);
    }
    // The stretch takes up the spare height and keeps the buttons together at the top.
    categoryColumn->addStretch();

    // The order of these four calls gives each page its stack index, which must equal its Page
    // value; swapping two of them would open the wrong page for a category.
    m_pages->addWidget(BuildGeneralPage());
    m_pages->addWidget(BuildColorsPage());
    m_pages->addWidget(BuildLanguagePage());
    m_pages->addWidget(BuildScpiPage());
    m_categories->button(PageGeneral)->setChecked(true);
    // Checking a button from code does not emit idClicked, so the first page is selected
    // explicitly.
    m_pages->setCurrentIndex(PageGeneral);
    connect(m_categories, &QButtonGroup::idClicked, m_pages, &QStackedWidget::setCurrentIndex);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // OK goes through acceptPressed(), which closes the dialog itself once the values are copied.
    // Cancel goes straight to QDialog::reject(), so no field is copied.
    connect(buttons, &QDialogButtonBox::accepted, this, &PreferencesDialog::acceptPressed);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* row = new QHBoxLayout;
    row->addWidget(category);
    row->addWidget(m_pages, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
}

// Creates the widgets from the current preferences first and lays them out afterwards, so the row
// order can change without touching how values are loaded.
QWidget* PreferencesDialog::BuildGeneralPage()
{
    const Preferences* p = Preferences::Get();
    m_traceAntialiasing = CheckBox(p->TraceAntialiasing);
    m_traceThickness = DoubleField(p->TraceThickness, kThicknessMin, kThicknessMax);
    m_graticuleWidth = DoubleField(p->GraticuleWidth, kGraticuleMin, kGraticuleMax);
    m_graticuleDotted = CheckBox(p->GraticuleDotted, tr("Draw the graticule lines as dotted lines."));
    m_highlightActivePlot =
        CheckBox(p->HighlightActivePlot,
                 tr("Highlight the plot containing the selected trace. Only occurs when more than 1 plot is visible."));
    m_showSweepIndicator =
        CheckBox(p->ShowSweepIndicator, tr("Draw the sweep indicator to show the current trace position."));
    m_fontSize = IntField(p->FontSize, kFontSizeMin, kFontSizeMax);
    m_panelLocation = new KVComboBox;
    m_panelLocation->AddItem(tr("Right Side"), kPanelsRight);
    m_panelLocation->AddItem(tr("Left Side"), kPanelsLeft);
    // Selects by item data, not by position, so the two entries could be reordered without
    // affecting the stored value.
    m_panelLocation->SetIndexByData(p->ControlPanelOrientation);
    m_panelsInScreenshot = CheckBox(p->ControlPanelsInScreenshotEnabled);
    m_confirmPreset = CheckBox(p->ConfirmPreset);
    m_showStdSelectorOneStd =
        CheckBox(p->ShowStdSelectorOneStd, tr("Show the standard selection dialog during a calibration even if "
                                              "there is only one standard associated with the measured class."));
    m_useFactoryCal = CheckBox(p->UseFactoryCal);
    m_presetPowerOn = CheckBox(p->OnPresetPowerOn);
    m_presetPowerLevel = new KVComboBox;
    // Only the two fixed levels are offered as a preset; the manual modes, which need a number of
    // their own, appear only in the stimulus panel.
    for (VNAPowerConfig level : {VNAPowerConfigHigh, VNAPowerConfigLow})
        m_presetPowerLevel->AddItem(VNAPowerToString(level), int(level));
    m_presetPowerLevel->SetIndexByData(p->OnPresetPowerLevel);
    auto* reset = new KVPushButton(tr("Reset Preferences"));
    connect(reset, &QAbstractButton::clicked, this, &PreferencesDialog::clearPreferences);

    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    form->addRow(tr("Trace Anti-aliasing"), m_traceAntialiasing);
    form->addRow(tr("Trace Thickness"), m_traceThickness);
    form->addRow(tr("Graticule Width"), m_graticuleWidth);
    form->addRow(tr("Graticule Dotted"), m_graticuleDotted);
    form->addRow(tr("Highlight Active Plot"), m_highlightActivePlot);
    form->addRow(tr("Show Sweep Indicator"), m_showSweepIndicator);
    form->addRow(tr("Font Size*"), m_fontSize);
    form->addRow(tr("Control Panel Location"), m_panelLocation);
    form->addRow(tr("Include Control Panels in Screenshot"), m_panelsInScreenshot);
    form->addRow(tr("Show Preset Confirmation Dialog"), m_confirmPreset);
    form->addRow(tr("Show Standard Selection With One Standard"), m_showStdSelectorOneStd);
    form->addRow(tr("Use Factory Cal"), m_useFactoryCal);
    form->addRow(tr("On Startup/Preset: RF Out Enabled"), m_presetPowerOn);
    form->addRow(tr("On Startup/Preset: Power Level"), m_presetPowerLevel);
    // Empty labels serve as blank spacer rows.
    form->addRow(new KVLabel);
    form->addRow(tr("Restore Defaults"), reset);
    form->addRow(new KVLabel);
    // Explains the asterisk on the "Font Size*" row.
    form->addRow(new KVLabel(tr("*This setting requires a software restart to take effect.")));
    return page;
}

QWidget* PreferencesDialog::BuildColorsPage()
{
    const ColorPrefs* c = ColorPrefs::Get();
    m_accent = ColorField(c->accent);
    m_background = ColorField(c->background);
    m_activeBackground = ColorField(c->activeBackground);
    m_text = ColorField(c->text);
    m_graticule = ColorField(c->graticule);

    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    form->addRow(tr("Accent"), m_accent);
    form->addRow(tr("Background"), m_background);
    form->addRow(tr("Active Background"), m_activeBackground);
    form->addRow(tr("Text"), m_text);
    form->addRow(tr("Graticule"), m_graticule);
    // The member array has the same TraceColorCount size, and acceptPressed() reads every element,
    // so each one must be filled here.
    for (int i = 0; i < ColorPrefs::TraceColorCount; ++i) {
        m_traceColors[i] = ColorField(c->GetTraceColor(i));
        // Indices start at 0 but labels at 1: index 0 is shown as "Trace 1".
        form->addRow(QString::asprintf("Trace %d", i + 1), m_traceColors[i]);
    }
    return page;
}

// Each row shows a readable label and carries the value to store separately, so the text can be
// translated without changing the preference.
QWidget* PreferencesDialog::BuildLanguagePage()
{
    m_languages = new QListWidget;
    m_languages->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const struct {
        QString text;
        QString value;
    } languages[] = {
        {tr("Use Default Language"), kDefaultLanguage},
        {QStringLiteral("English (en)"), QStringLiteral("en")},
        {QStringLiteral("Chinese Simplified (zh)"), QStringLiteral("zh")},
    };
    // Row 0, the default language, stays selected when the stored value matches no entry; OK then
    // stores "Default".
    int current = 0;
    for (const auto& language : languages) {
        // Passing the list as parent appends the item and hands over its ownership, so the newest
        // row is always count() - 1. For "zh", the third entry, the count is 3 and the row is 2.
        auto* item = new QListWidgetItem(language.text, m_languages);
        item->setData(Qt::UserRole, language.value);
        if (language.value == Preferences::Get()->Language)
            current = m_languages->count() - 1;
    }
    m_languages->setCurrentRow(current);

    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->addWidget(new KVLabel(tr("Select Language")));
    column->addWidget(m_languages);
    column->addWidget(new KVLabel(tr("Note: Will require software restart to take effect.")));
    return page;
}

// Follows the General page's pattern: load from the preferences, then lay out.
QWidget* PreferencesDialog::BuildScpiPage()
{
    const Preferences* p = Preferences::Get();
    m_scpiEnabled = CheckBox(p->SCPIEnabled);
    m_scpiPort = IntField(p->SCPIPort, kPortMin, kPortMax);
    m_scpiLockoutDialog = CheckBox(p->SCPILockoutDialogEnabled);
    m_scpiLogEnabled = CheckBox(p->SCPILogEnabled);
    m_scpiLogMaxEntries = IntField(p->SCPILogMaxEntries, kLogMin, kLogMax);
    m_scpiLogMaxLength = IntField(p->SCPILogMaxMessageLength, kLogMin, kLogMax);
    m_scpiLogFifo = CheckBox(p->SCPILogIsFIFO);

    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    form->addRow(tr("SCPI Enabled"), m_scpiEnabled);
    form->addRow(tr("IP Port"), m_scpiPort);
    form->addRow(tr("Lockout Dialog Enabled"), m_scpiLockoutDialog);
    form->addRow(tr("Log Enabled"), m_scpiLogEnabled);
    form->addRow(tr("Log Max Entries"), m_scpiLogMaxEntries);
    form->addRow(tr("Log Max Message Length"), m_scpiLogMaxLength);
    form->addRow(tr("Log FIFO Mode"), m_scpiLogFifo);
    form->addRow(new KVLabel(tr("*When enabled, newer messages replace the oldest.")));
    return page;
}

// Relies on the constructor having run all four builders, since the widget pointers start as null
// and are used here without a check.
void PreferencesDialog::acceptPressed()
{
    Preferences* p = Preferences::Get();
    p->TraceAntialiasing = m_traceAntialiasing->isChecked();
    p->TraceThickness = m_traceThickness->GetDouble();
    p->GraticuleWidth = m_graticuleWidth->GetDouble();
    p->GraticuleDotted = m_graticuleDotted->isChecked();
    p->HighlightActivePlot = m_highlightActivePlot->isChecked();
    p->ShowSweepIndicator = m_showSweepIndicator->isChecked();
    p->FontSize = m_fontSize->GetInt();
    // Takes the number attached to the chosen entry, the same one SetIndexByData() matched when
    // the page was built, and not the row position.
    p->ControlPanelOrientation = m_panelLocation->GetCurrentData().toInt();
    p->ControlPanelsInScreenshotEnabled = m_panelsInScreenshot->isChecked();
    p->ConfirmPreset = m_confirmPreset->isChecked();
    p->ShowStdSelectorOneStd = m_showStdSelectorOneStd->isChecked();
    p->UseFactoryCal = m_useFactoryCal->isChecked();
    p->OnPresetPowerOn = m_presetPowerOn->isChecked();
    // Stored as the plain number of the VNAPowerConfig value.
    p->OnPresetPowerLevel = m_presetPowerLevel->GetCurrentData().toInt();
    p->SCPIEnabled = m_scpiEnabled->isChecked();
    p->SCPIPort = m_scpiPort->GetInt();
    p->SCPILockoutDialogEnabled = m_scpiLockoutDialog->isChecked();
    p->SCPILogEnabled = m_scpiLogEnabled->isChecked();
    p->SCPILogMaxEntries = m_scpiLogMaxEntries->GetInt();
    p->SCPILogMaxMessageLength = m_scpiLogMaxLength->GetInt();
    p->SCPILogIsFIFO = m_scpiLogFifo->isChecked();

    // Colours live in their own store but are copied in the same pass, so one OK covers both.
    ColorPrefs* c = ColorPrefs::Get();
    c->accent = m_accent->GetColor();
    c->background = m_background->GetColor();
    c->activeBackground = m_activeBackground->GetColor();
    c->text = m_text->GetColor();
    c->graticule = m_graticule->GetColor();
    for (int i = 0; i < ColorPrefs::TraceColorCount; ++i)
        c->SetTraceColor(i, m_traceColors[i]->GetColor());

    // currentItem() is null when no row is current; the stored language is then left as it was.
    if (const QListWidgetItem* item = m_languages->currentItem())
        p->Language = item->data(Qt::UserRole).toString();
    // Comes last, so both stores already hold the new values when the dialog reports its result.
    accept();
}

void PreferencesDialog::clearPreferences()
{
    Preferences::Get()->Clear();
    ShowMessageBoxInformation(this, tr("Restart Application"),
                              tr("The default application settings will be restored the next time the application "
                                 "is started."));
}
