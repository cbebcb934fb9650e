/*
 * Shows the limit and ripple switches of the active trace and forwards clicks as signals, leaving
 * the trace itself unchanged. UpdateControls greys out the whole panel when there is no trace;
 * otherwise it copies the four flags under the window's traceMutex and then sets the boxes.
 */
#include "limit_line_panel.h"

#include <QFormLayout>

#include "kv_widgets.h"
#include "main_window.h"
#include "mutex_locker.h"
#include "vna_meas.h"

LimitLinePanel::LimitLinePanel(MainWindow* window, QWidget* parent)
    : QWidget(parent),
      m_window(window),
      m_limitTest(new KVCheckBox),
      m_limitShow(new KVCheckBox),
      m_defineLimits(new KVPushButton(tr("Define Limits"))),
      m_rippleTest(new KVCheckBox),
      m_rippleShow(new KVCheckBox),
      m_defineRipple(new KVPushButton(tr("Define Ripple Limits")))
{
    auto* form = new QFormLayout(this);
    form->addRow(tr("Enabled"), m_limitTest);
    form->addRow(tr("Show"), m_limitShow);
    form->addRow(QString(), m_defineLimits);
    form->addRow(new KVLabel);
    form->addRow(tr("Ripple Enabled"), m_rippleTest);
    form->addRow(tr("Ripple Show"), m_rippleShow);
    form->addRow(QString(), m_defineRipple);

    using P = LimitLinePanel;
    // Connected to clicked, which setChecked does not emit, so refreshing the boxes is not taken
    // for an operator's change.
    connect(m_limitTest, &QAbstractButton::clicked, this, &P::limitTestChanged);
    connect(m_limitShow, &QAbstractButton::clicked, this, &P::limitShowChanged);
    connect(m_defineLimits, &QAbstractButton::clicked, this, &P::limitDefine);
    connect(m_rippleTest, &QAbstractButton::clicked, this, &P::rippleLimitTestChanged);
    connect(m_rippleShow, &QAbstractButton::clicked, this, &P::rippleLimitShowChanged);
    connect(m_defineRipple, &QAbstractButton::clicked, this, &P::rippleLimitDefine);
}

void LimitLinePanel::SetControlsEnabled(bool on)
{
    // A control added to the panel has to be listed here too, or it stays usable without a trace.
    for (QWidget* w : std::initializer_list<QWidget*>{m_limitTest, m_limitShow, m_defineLimits, m_rippleTest,
                                                       m_rippleShow, m_defineRipple})
        w->setEnabled(on);
}

void LimitLinePanel::UpdateControls()
{
    const VNATrace* trace = m_window->GetActiveTrace();
    // Runs before the early return, so losing the trace disables the controls and gaining one
    // enables them again. The boxes keep their last marks while disabled.
    SetControlsEnabled(trace != nullptr);
    if (!trace)
        return;
    bool limitTest = false;
    bool limitShow = false;
    bool rippleTest = false;
    bool rippleShow = false;
    {
        // The lock covers only the four reads, so the flags belong to one moment and the widgets
        // are set without holding it.
        MutexLocker lock(m_window->traceMutex);
        limitTest = trace->LimitTest;
        limitShow = trace->LimitShow;
        rippleTest = trace->RippleLimitTest;
        rippleShow = trace->RippleLimitShow;
    }
    m_limitTest->setChecked(limitTest);
    m_limitShow->setChecked(limitShow);
    m_rippleTest->setChecked(rippleTest);
    m_rippleShow->setChecked(rippleShow);
}
