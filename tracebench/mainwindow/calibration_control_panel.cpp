/*
 * Shows the active channel's calibration and the active trace's viewer choice, and passes the
 * operator's actions on as signals. State flows one way: UpdateControls copies it from the
 * window's channel and trace into the widgets, while clicks and selections leave as signals
 * without changing the model here. The term selector has two possible contents, standards or error
 * terms, so its data has a meaning only together with the Display selector. Trace fields are read
 * under the window's traceMutex, and the widgets are filled after it is released.
 */
#include "calibration_control_panel.h"

#include <QDebug>
#include <QFormLayout>

#include "kv_widgets.h"
#include "main_window.h"
#include "mutex_locker.h"
#include "vna_cal_util.h"
#include "vna_channel.h"
#include "vna_meas.h"

namespace {

void AddBlankRow(QFormLayout* form)
{
    // The empty label in the field column gives the row the height of a line, which separates the
    // groups.
    form->addRow(QString(), new KVLabel(QString()));
}

// The term list of a viewer display: data = position in the list.
void FillTerms(KVComboBox* combo, int display)
{
    // Emptied first, so repeated calls do not pile up entries; a display that is neither of the
    // two values leaves the list empty.
    combo->RemoveAllItems();
    if (display == CalSetViewerStandards) {
        // The data is the enumerator's own number, so the entry with data 2 casts straight back to
        // CalSetStdTerm 2 when it is chosen.
        for (int i = 0; i < CalSetStdTermCount; ++i)
            combo->AddItem(CalSetStdTermToString(static_cast<CalSetStdTerm>(i)), i);
    } else if (display == CalSetViewerErrorTerms) {
        for (int i = 0; i < CalSetErrTermCount; ++i)
            combo->AddItem(CalSetErrTermToString(static_cast<CalSetErrTerm>(i)), i);
    }
}

} // namespace

QString ShownCalibrationName(const QString& name, int maxLength)
{
    if (name.size() <= maxLength)
        return name;
    // The dots come on top of the limit: with a limit of 20, a name of 20 characters is shown
    // whole and one of 30 becomes 20 + 3 = 23 characters.
    return name.left(maxLength) + QStringLiteral("...");
}

CalibrationControlPanel::CalibrationControlPanel(MainWindow* window, QWidget* parent)
    : QWidget(parent),
      m_window(window),
      m_startButton(new KVPushButton(tr("Start New Calibration (Mechanical)"))),
      m_startEButton(new KVPushButton(tr("Start New Calibration (Electronic)"))),
      m_loadButton(new KVPushButton(tr("Load Calibration"))),
      m_unloadButton(new KVPushButton(tr("Unload Calibration"))),
      m_calLoadedLabel(new KVLabel),
      m_calEnabledBox(new KVCheckBox),
      m_interpEnabledBox(new KVCheckBox),
      m_useStimulusButton(new KVPushButton(tr("Use Calibration Stimulus"))),
      m_propertiesButton(new KVPushButton(tr("Calibration Properties"))),
      m_calKitsButton(new KVPushButton(tr("Manage Calibration Kits"))),
      m_viewerBox(new KVCheckBox),
      m_displayCombo(new KVComboBox),
      m_termCombo(new KVComboBox)
{
    // Each entry carries its enum value, so the code that reads the selector depends neither on
    // the order of entries nor on the translated text.
    m_displayCombo->AddItem(tr("Standards"), int(CalSetViewerStandards));
    m_displayCombo->AddItem(tr("Error Terms"), int(CalSetViewerErrorTerms));

    auto* form = new QFormLayout;
    form->addRow(m_startButton);
    form->addRow(m_startEButton);
    AddBlankRow(form);
    form->addRow(m_loadButton);
    form->addRow(m_unloadButton);
    AddBlankRow(form);
    form->addRow(tr("Cal Loaded"), m_calLoadedLabel);
    form->addRow(tr("Cal Enabled"), m_calEnabledBox);
    form->addRow(tr("Interp Enabled"), m_interpEnabledBox);
    AddBlankRow(form);
    form->addRow(m_useStimulusButton);
    form->addRow(m_propertiesButton);
    AddBlankRow(form);
    form->addRow(tr("Cal Set Viewer"), m_viewerBox);
    form->addRow(tr("Display"), m_displayCombo);
    form->addRow(QString(), m_termCombo);
    AddBlankRow(form);
    form->addRow(m_calKitsButton);
    AddBlankRow(form);
    // The widgets were created without a parent; installing the form makes the panel their parent,
    // so it shows and deletes them. A new widget has to be added to the form to get the same.
    setLayout(form);

    connect(m_startButton, &QAbstractButton::clicked, this, &CalibrationControlPanel::startNewCalibration);
    connect(m_startEButton, &QAbstractButton::clicked, this, &CalibrationControlPanel::startNewECalibration);
    connect(m_loadButton, &QAbstractButton::clicked, this, &CalibrationControlPanel::loadCalibration);
    connect(m_unloadButton, &QAbstractButton::clicked, this, &CalibrationControlPanel::unloadCalibration);
    // clicked comes from the operator's action and not from setChecked, so UpdateControls can set
    // the boxes without sending the state back as a request. toggled would fire in both cases.
    connect(m_calEnabledBox, &QAbstractButton::clicked, this, &CalibrationControlPanel::calibrationEnabled);
    connect(m_interpEnabledBox, &QAbstractButton::clicked, this, &CalibrationControlPanel::interpolationEnabled);
    connect(m_useStimulusButton, &QAbstractButton::clicked, this, &CalibrationControlPanel::useCalibrationStimulus);
    connect(m_propertiesButton, &QAbstractButton::clicked, this, &CalibrationControlPanel::editCalibration);
    connect(m_calKitsButton, &QAbstractButton::clicked, this, &CalibrationControlPanel::openCalKitWizard);
    connect(m_viewerBox, &QAbstractButton::clicked, this, &CalibrationControlPanel::calSetViewerEnabled);
    connect(m_displayCombo, &KVComboBox::comboIndexChanged, this,
            &CalibrationControlPanel::calSetDisplayChangedSlot);
    connect(m_termCombo, &KVComboBox::comboIndexChanged, this, &CalibrationControlPanel::calSetTermChangedSlot);
}

void CalibrationControlPanel::UpdateControls()
{
    // Without an active channel the widgets keep what they last showed.
    const VNAChannel* channel = m_window->activeChannel;
    if (!channel)
        return;
    const bool loaded = channel->calibration.CorrectionsLoaded();
    // Load and Unload exclude each other: a loaded calibration must be unloaded before another can
    // be loaded from this panel.
    m_loadButton->setEnabled(!loaded);
    m_unloadButton->setEnabled(loaded);
    m_calLoadedLabel->setText(loaded ? ShownCalibrationName(channel->calibration.name) : tr("None"));
    m_calEnabledBox->setChecked(channel->CalibrationEnabled.load());
    m_interpEnabledBox->setChecked(channel->InterpolationEnabled.load());
    // The element type is spelled out because the list mixes different widget classes, from which
    // no common type can be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{m_useStimulusButton, m_propertiesButton, m_viewerBox,
                                                      m_displayCombo, m_termCombo})
        w->setEnabled(loaded);

    bool hasTrace = false;
    bool viewerOn = false;
    int display = CalSetViewerStandards;
    int stdTerm = 0;
    int errTerm = 0;
    {
        // The trace is looked up and read inside the lock, and only plain copies leave it, so no
        // widget code runs while the mutex is held.
        MutexLocker lock(m_window->traceMutex);
        if (const VNATrace* trace = m_window->GetActiveTrace()) {
            hasTrace = true;
            viewerOn = trace->CalSetViewerEnabled;
            display = trace->CalSetDisplay;
            stdTerm = trace->CalSetStd;
            errTerm = trace->CalSetErr;
        }
    }
    // The channel's part of the panel is already up to date here; the viewer box and its two
    // selectors keep their earlier contents.
    if (!hasTrace) {
        qDebug() << "In CalibrationControlPanel::UpdateControls(), No trace active";
        return;
    }
    // The list must be rebuilt before its entry is selected below, since filling it drops the old
    // entries and the same number names another term in the other list.
    FillTerms(m_termCombo, display);
    m_viewerBox->setChecked(viewerOn);
    m_displayCombo->SetIndexByData(display);
    // The trace keeps one choice for each display. With stdTerm 1 and errTerm 4, the Standards
    // display selects data 1 and the Error Terms display data 4.
    m_termCombo->SetIndexByData(display != CalSetViewerStandards ? errTerm : stdTerm);
}

void CalibrationControlPanel::calSetDisplayChangedSlot()
{
    emit calSetDisplayChanged(static_cast<CalSetViewerDisplay>(m_displayCombo->GetCurrentData().toInt()));
}

void CalibrationControlPanel::calSetTermChangedSlot()
{
    const int term = m_termCombo->GetCurrentData().toInt();
    // The number alone is ambiguous: data 2 goes out as CalSetStdTerm 2 under Standards and as
    // CalSetErrTerm 2 under Error Terms.
    if (m_displayCombo->GetCurrentData().toInt() == CalSetViewerStandards)
        emit calSetStdTermChanged(static_cast<CalSetStdTerm>(term));
    else
        emit calSetErrTermChanged(static_cast<CalSetErrTerm>(term));
}
