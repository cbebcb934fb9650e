#pragma once
// The Fixtures side panel: the active channel's port-extension switch and the
// de-embedding and embedding networks with their switches and file names. It
// only shows the model and forwards the operator's clicks as signals, which
// the window connects to its fixture slots. GUI thread only.

#include <QWidget>

class KVCheckBox;
class KVLabel;
class KVPushButton;
class MainWindow;

class FixtureControlPanel : public QWidget {
    Q_OBJECT
public:
    FixtureControlPanel(MainWindow* window, QWidget* parent = nullptr);

    // Sets every widget from the active channel without emitting; nothing
    // without an active channel.
    void UpdateControls();

signals:
    void configurePortExtensionEnabled(bool enabled);
    void configurePortExtensionPressed();
    void deembeddingEnabled(bool enabled);
    void deembeddingLoadPort1();
    void deembeddingClearPort1();
    void deembeddingLoadPort2();
    void deembeddingClearPort2();
    void embeddingEnabled(bool enabled);
    void embeddingLoadPort1();
    void embeddingClearPort1();
    void embeddingLoadPort2();
    void embeddingClearPort2();

private:
    MainWindow* m_window;
    KVCheckBox* m_portExtension;
    KVPushButton* m_configPortExtension;
    KVCheckBox* m_deembedding;
    KVLabel* m_deembedPort1;
    KVLabel* m_deembedPort2;
    KVCheckBox* m_embedding;
    KVLabel* m_embedPort1;
    KVLabel* m_embedPort2;
};
