#pragma once
// The "Limits" side panel: the active trace's limit-line and ripple-limit
// test and display switches, and the buttons that open the table editors.
// Clicks leave as signals, which the window connects to its limit slots; a
// refresh emits nothing.
//
// GUI thread only. UpdateControls copies the flags under the window's
// traceMutex and sets the widgets with the lock released.

#include <QWidget>

class KVCheckBox;
class KVPushButton;
class MainWindow;

class LimitLinePanel : public QWidget {
    Q_OBJECT
public:
    explicit LimitLinePanel(MainWindow* window, QWidget* parent = nullptr);

    // Every control is enabled exactly when there is an active trace.
    void UpdateControls();

signals:
    void limitTestChanged(bool b);
    void limitShowChanged(bool b);
    // No control emits it; remote control reaches the same slot directly.
    void limitSoundChanged(bool b);
    void limitDefine();
    void rippleLimitTestChanged(bool b);
    void rippleLimitShowChanged(bool b);
    void rippleLimitDefine();

private:
    friend struct LimitLinePanelTestPeer;

    void SetControlsEnabled(bool on);

    MainWindow* m_window;
    KVCheckBox* m_limitTest;
    KVCheckBox* m_limitShow;
    KVPushButton* m_defineLimits;
    KVCheckBox* m_rippleTest;
    KVCheckBox* m_rippleShow;
    KVPushButton* m_defineRipple;
};
