#pragma once
// Helpers of the splitter-tree, sub-plot and plot-area tests: a recorder of
// the debug log, and small builders of trees from plain widgets.

#include "kv_splitter_tree.h"
#include "kv_sub_plot.h"

#include <QApplication>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <ostream>

// Failure messages show texts as text.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

// Records every debug and warning line while it lives (one at a time).
class MessageLog {
public:
    MessageLog()
    {
        s_log = this;
        m_previous = qInstallMessageHandler(&Handle);
    }
    ~MessageLog()
    {
        qInstallMessageHandler(m_previous);
        s_log = nullptr;
    }
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    QStringList debug;
    QStringList warnings;

private:
    static void Handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (!s_log)
            return;
        if (type == QtDebugMsg)
            s_log->debug << text;
        else if (type == QtWarningMsg)
            s_log->warnings << text;
    }
    static inline MessageLog* s_log = nullptr;
    QtMessageHandler m_previous = nullptr;
};

// A leaf with a name, for tables that say which widget ends up where.
inline QWidget* NamedLeaf(const QString& name, QWidget* parent = nullptr)
{
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    w->setMinimumSize(10, 10);
    return w;
}

// The tree below node as text: "H[a,V[b,2]]", sub-plots by their ID, other
// leaves by object name.
inline QString TreeShape(const QSplitter* node)
{
    QString out = node->orientation() == Qt::Horizontal ? QStringLiteral("H[") : QStringLiteral("V[");
    for (int i = 0; i < node->count(); ++i) {
        if (i)
            out += QLatin1Char(',');
        const QWidget* child = node->widget(i);
        if (auto* s = qobject_cast<const QSplitter*>(child))
            out += TreeShape(s);
        else if (auto* sub = qobject_cast<const KVSubPlot*>(child))
            out += QString::number(sub->id);
        else
            out += child->objectName();
    }
    return out + QLatin1Char(']');
}

// Every splitter child of parent (direct children only), shown tree or not.
inline QList<KVSplitterTree*> DirectSplitters(QWidget* parent)
{
    return parent->findChildren<KVSplitterTree*>(QString(), Qt::FindDirectChildrenOnly);
}
