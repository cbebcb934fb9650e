#pragma once
// The frame every side panel sits in: a painted title strip above a scroll
// area holding the panel. GUI thread only.

#include <QString>
#include <QWidget>

class QScrollArea;

class TitleBar : public QWidget {
    Q_OBJECT
public:
    explicit TitleBar(const QString& title, QWidget* parent = nullptr);
    // Width 0; 1.6 line heights of the application's default font.
    QSize sizeHint() const override;
    const QString& Title() const { return m_title; }

protected:
    // The accent colour is read at every paint, so a new colour shows at
    // the next repaint; the title is clipped, never elided.
    void paintEvent(QPaintEvent* event) override;

private:
    const QString m_title;
};

class ControlPanel : public QWidget {
    Q_OBJECT
public:
    // Takes panel into its scroll area (it follows the frame's width and
    // scrolls vertically).
    ControlPanel(const QString& title, QWidget* panel, QWidget* parent = nullptr);

    TitleBar* titleBar() const { return m_titleBar; }
    QScrollArea* scrollArea() const { return m_scrollArea; }

private:
    TitleBar* m_titleBar;
    QScrollArea* m_scrollArea;
};
