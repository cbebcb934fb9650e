/*
 * Shows the active channel's port extension, de-embedding and embedding, and emits a signal for
 * each operator action. UpdateControls is the only path from the channel to the widgets; a click
 * changes nothing in the channel here, so new file names appear once the receiver has acted and
 * UpdateControls runs again.
 */
#include "fixture_control_panel.h"

#include <QFormLayout>

#include "kv_widgets.h"
#include "main_window.h"
#include "vna_channel.h"

namespace {

// The file label of one side of a network.
QString FileText(bool loaded, const QString& name)
{
    // A free function has no tr() of its own, so the class name is given as the context under
    // which the text is looked up. The name is ignored when nothing is loaded.
    return loaded ? name : QCoreApplication::translate("FixtureControlPanel", "No File Loaded");
}

} // namespace

FixtureControlPanel::FixtureControlPanel(MainWindow* window, QWidget* parent)
    : QWidget(parent),
      m_window(window),
      m_portExtension(new KVCheckBox(this)),
      m_configPortExtension(new KVPushButton(tr("Config Port Extension"), this)),
      m_deembedding(new KVCheckBox(this)),
      m_deembedPort1(new KVLabel(this)),
      m_deembedPort2(new KVLabel(this)),
      m_embedding(new KVCheckBox(this)),
      m_embedPort1(new KVLabel(this)),
      m_embedPort2(new KVLabel(this))
{
    // File names are shown as they are, never read as markup.
    for (KVLabel* label : {m_deembedPort1, m_deembedPort2, m_embedPort1, m_embedPort2})
        label->setTextFormat(Qt::PlainText);
    // The four labels can show identical text, so distinct object names let findChild tell them
    // apart.
    m_deembedPort1->setObjectName(QStringLiteral("deembedPort1File"));
    m_deembedPort2->setObjectName(QStringLiteral("deembedPort2File"));
    m_embedPort1->setObjectName(QStringLiteral("embedPort1File"));
    m_embedPort2->setObjectName(QStringLiteral("embedPort2File"));

    auto* form = new QFormLayout(this);
    // Adds a full-width button wired straight to one of the panel's signals. The signal takes no
    // argument, and Qt drops the checked flag that clicked carries. The button needs no member,
    // since nothing changes it later.
    auto button = [this, form](const QString& text, void (FixtureControlPanel::*signal)()) {
        auto* b = new KVPushButton(text, this);
        connect(b, &QAbstractButton::clicked, this, signal);
        form->addRow(b);
    };
    auto blank = [this, form] { form->addRow(QString(), new KVLabel(this)); };

    form->addRow(tr("Port Extension"), m_portExtension);
    form->addRow(m_configPortExtension);
    blank();
    form->addRow(tr("De-embedding"), m_deembedding);
    // The captions are the same for both networks; only the signal passed here tells a
    // de-embedding button from an embedding one.
    button(tr("Load Port 1 S2P"), &FixtureControlPanel::deembeddingLoadPort1);
    button(tr("Clear Port 1"), &FixtureControlPanel::deembeddingClearPort1);
    form->addRow(tr("Port 1"), m_deembedPort1);
    button(tr("Load Port 2 S2P"), &FixtureControlPanel::deembeddingLoadPort2);
    button(tr("Clear Port 2"), &FixtureControlPanel::deembeddingClearPort2);
    form->addRow(tr("Port 2"), m_deembedPort2);
    blank();
    form->addRow(tr("Embedding"), m_embedding);
    button(tr("Load Port 1 S2P"), &FixtureControlPanel::embeddingLoadPort1);
    button(tr("Clear Port 1"), &FixtureControlPanel::embeddingClearPort1);
    form->addRow(tr("Port 1"), m_embedPort1);
    button(tr("Load Port 2 S2P"), &FixtureControlPanel::embeddingLoadPort2);
    button(tr("Clear Port 2"), &FixtureControlPanel::embeddingClearPort2);
    form->addRow(tr("Port 2"), m_embedPort2);

    // For the check boxes the flag of clicked is passed on as the new state. setChecked does not
    // emit clicked, so UpdateControls causes no signal.
    connect(m_portExtension, &QAbstractButton::clicked, this, &FixtureControlPanel::configurePortExtensionEnabled);
    connect(m_configPortExtension, &QAbstractButton::clicked, this,
            &FixtureControlPanel::configurePortExtensionPressed);
    connect(m_deembedding, &QAbstractButton::clicked, this, &FixtureControlPanel::deembeddingEnabled);
    connect(m_embedding, &QAbstractButton::clicked, this, &FixtureControlPanel::embeddingEnabled);
}

void FixtureControlPanel::UpdateControls()
{
    const VNAChannel* channel = m_window->activeChannel;
    if (!channel)
        return;
    m_portExtension->setChecked(channel->portExtension.Enabled);
    // Bound anew on each call, as the active channel may have changed since the last one.
    const VNADeembed& de = channel->deembedding;
    const VNADeembed& em = channel->embedding;
    m_deembedding->setChecked(de.Enabled());
    // Each port is judged alone: with "a.s2p" on port 1 and nothing on port 2, the labels read
    // "a.s2p" and "No File Loaded". The network's switch is shown whether or not files are loaded.
    m_deembedPort1->setText(FileText(de.P1Loaded(), de.P1FileName()));
    m_deembedPort2->setText(FileText(de.P2Loaded(), de.P2FileName()));
    m_embedding->setChecked(em.Enabled());
    m_embedPort1->setText(FileText(em.P1Loaded(), em.P1FileName()));
    m_embedPort2->setText(FileText(em.P2Loaded(), em.P2FileName()));
}
