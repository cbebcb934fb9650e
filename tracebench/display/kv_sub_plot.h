#pragma once
// A leaf of the plot area's splitter tree: a frame around one plot widget,
// with a title bar that is the drag handle and an optional close button.
// The frame does not handle mouse moves, so that the moves of a drag pass
// up through the splitters to the area. GUI thread only.

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

class KVPushButton;

class KVSubPlot : public QWidget {
    Q_OBJECT
public:
    KVSubPlot(QWidget* plot, const QString& title, bool closable, QWidget* parent = nullptr,
              Qt::WindowFlags flags = Qt::WindowFlags());

    // The leaf's node ID: the number of the plot it was created for.
    int id = 0;
    // The wrapped plot, a child of the frame. Others may delete it while the
    // frame lives (closing, presets); the guard then reads null.
    QPointer<QWidget> plot;
    // Shown only in the debug dump of the tree.
    QString title;
    // 0-based; painted as "Plot %d" with the number plus one.
    int plotNumber = 0;
    KVPushButton* closeButton = nullptr;

    static constexpr int MinimumSide = 100;

    // In the frame's coordinates.
    QRect TitleBarRegion() const;
    QRect PlotRegion() const;

signals:
    // pos: the press position in screen coordinates.
    void plotGrabbed(KVSubPlot* sub, QPoint pos);
    void plotReleased(KVSubPlot* sub);

public slots:
    // Announces the closing plot, then closes (and so deletes) the frame.
    void aboutToClose();

private slots:
    void plotNumberChanged(int i);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int TitleBarHeight() const;
};
