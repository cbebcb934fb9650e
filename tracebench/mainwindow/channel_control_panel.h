#pragma once
// The "Channel" side panel: the active channel's name, the two add buttons
// and the Copy and Delete selectors, which offer the enabled channels.
// GUI thread only.

#include <QWidget>

class KVComboBox;
class KVLabel;
class KVPushButton;
class MainWindow;

class ChannelControlPanel : public QWidget {
    Q_OBJECT
public:
    ChannelControlPanel(MainWindow* window, QWidget* parent = nullptr);

    // From the active channel and the enabled channels; emits nothing.
    void UpdateControls();

signals:
    void addChannelTracePressed();
    void addChannelTracePlotPressed();
    void copyChannelSelected(int index);
    void deleteChannelSelected(int index);

private slots:
    void copyChannelSlot();
    void deleteChannelSlot();

private:
    friend struct ChannelControlPanelTestPeer;

    // The selector back on "---" without a signal, then the chosen channel's
    // index; -1 when "---" itself was chosen.
    static int TakeChoice(KVComboBox* selector);

    MainWindow* m_window;
    KVLabel* m_activeLabel;
    KVPushButton* m_addTraceButton;
    KVPushButton* m_addTracePlotButton;
    KVComboBox* m_copySelector;
    KVComboBox* m_deleteSelector;
};
