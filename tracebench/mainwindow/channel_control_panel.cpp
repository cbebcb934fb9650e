/*
 * Offers the enabled channels in two selectors that act like menus: picking an entry emits that
 * channel's index and the selector returns to "---". UpdateControls rebuilds both lists from the
 * window's channels, and both slots use TakeChoice to read and reset their selector.
 */
#include "channel_control_panel.h"

#include <QFormLayout>

#include "kv_widgets.h"
#include "main_window.h"
#include "vna_channel.h"

namespace {
constexpr int kNoChannel = -1; // data of the "---" entry
// "---" and one channel: nothing to delete that would leave a channel.
constexpr int kDeletableEntries = 3;
} // namespace

ChannelControlPanel::ChannelControlPanel(MainWindow* window, QWidget* parent)
    : QWidget(parent),
      m_window(window),
      m_activeLabel(new KVLabel),
      m_addTraceButton(new KVPushButton(tr("Add Channel + Trace"))),
      m_addTracePlotButton(new KVPushButton(tr("Add Channel + Trace + Plot"))),
      m_copySelector(new KVComboBox),
      m_deleteSelector(new KVComboBox)
{
    m_activeLabel->setEnabled(false);
    auto* form = new QFormLayout(this);
    form->addRow(tr("Active"), m_activeLabel);
    form->addRow(QString(), new KVLabel);
    form->addRow(QString(), m_addTraceButton);
    form->addRow(QString(), m_addTracePlotButton);
    form->addRow(QString(), new KVLabel);
    form->addRow(tr("Copy"), m_copySelector);
    form->addRow(tr("Delete"), m_deleteSelector);

    connect(m_addTraceButton, &QAbstractButton::clicked, this, &ChannelControlPanel::addChannelTracePressed);
    connect(m_addTracePlotButton, &QAbstractButton::clicked, this, &ChannelControlPanel::addChannelTracePlotPressed);
    connect(m_copySelector, &KVComboBox::comboIndexChanged, this, &ChannelControlPanel::copyChannelSlot);
    connect(m_deleteSelector, &KVComboBox::comboIndexChanged, this, &ChannelControlPanel::deleteChannelSlot);
}

void ChannelControlPanel::UpdateControls()
{
    const VNAChannel* active = m_window->activeChannel;
    if (!active)
        return;
    m_activeLabel->setText(active->Name());
    for (KVComboBox* selector : {m_copySelector, m_deleteSelector}) {
        selector->RemoveAllItems();
        selector->AddItem(QStringLiteral("---"), kNoChannel);
        for (const VNAChannel* channel : m_window->channels) {
            // The channel's own index is stored, not its place in the list. With channels 0 and 2
            // enabled, the entries after "---" carry 0 and 2, and the signals send those numbers.
            if (channel->Enabled)
                selector->AddItem(channel->Name(), channel->index);
        }
        selector->SetComboIndex(0);
    }
    // The count includes "---": two enabled channels give 3 entries and allow deletion, one gives
    // 2 and greys the selector out.
    m_deleteSelector->setEnabled(m_deleteSelector->count() >= kDeletableEntries);
}

int ChannelControlPanel::TakeChoice(KVComboBox* selector)
{
    // Read before the reset, because afterwards the current data would be that of "---".
    const int index = selector->GetCurrentData().toInt();
    if (index != kNoChannel)
        selector->SetComboIndex(0);
    return index;
}

void ChannelControlPanel::copyChannelSlot()
{
    // The selector is already reset when the signal goes out, so a receiver may rebuild the lists;
    // the index is a local copy.
    const int index = TakeChoice(m_copySelector);
    if (index != kNoChannel)
        emit copyChannelSelected(index);
}

void ChannelControlPanel::deleteChannelSlot()
{
    const int index = TakeChoice(m_deleteSelector);
    if (index != kNoChannel)
        emit deleteChannelSelected(index);
}
