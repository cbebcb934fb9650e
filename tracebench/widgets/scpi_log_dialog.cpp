/*
 * Logs lines into a text view in two stages. AddCommand stamps and cuts a line, puts it on the
 * pending list and emits listChanged; updateList then drains that list into the shown list,
 * applies the entry limit, and updates the view and counts. The shown list and the view must match
 * entry for entry, because updateList works out from the list which blocks to remove. Export reads
 * the shown list, not the view.
 */
#include "scpi_log_dialog.h"

#include "error_queue.h"
#include "message_boxes.h"
#include "preferences.h"
#include "vna_lib_gui.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char* const kExportFolderKey = "DefaultSCPILogSaveDirectory";

// One entry must stay one block of the view, or removing the first block
// would not remove exactly one entry: line and paragraph breaks inside a
// line are shown as blanks (the entry itself keeps them).
QString OneBlock(QString text)
{
    for (QChar& c : text) {
        const ushort u = c.unicode();
        if (u == '\n' || u == '\r' || u == QChar::LineSeparator || u == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return text;
}

KVLabel* AddCounter(QHBoxLayout* row, const QString& title)
{
    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setHorizontalSpacing(4);
    auto* value = new KVLabel(QStringLiteral("0"));
    form->addRow(new KVLabel(title), value);
    row->addLayout(form);
    return value;
}

} // namespace

ScpiLogDialog::ScpiLogDialog(QWidget* parent) : KVDialog(parent)
{
    setWindowTitle(tr("SCPI Log"));
    setModal(false);
    resize(600, 400);

    auto* counters = new QHBoxLayout;
    counters->setSpacing(16); // a count stays apart from the next title
    m_total = AddCounter(counters, tr("Total:"));
    m_commands = AddCounter(counters, tr("Commands:"));
    m_responses = AddCounter(counters, tr("Responses:"));
    counters->addStretch();
    m_enabledIndicator = new KVLabel;
    counters->addWidget(m_enabledIndicator);

    m_view = new QPlainTextEdit;
    m_view->setReadOnly(true);
    m_view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_view->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    m_view->setFont(font);

    m_exportButton = new KVPushButton(tr("Export"));
    m_clearButton = new KVPushButton(tr("Clear"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_exportButton);
    buttons->addStretch();
    buttons->addWidget(m_clearButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(counters);
    layout->addWidget(m_view);
    layout->addLayout(buttons);

    connect(m_exportButton, &QPushButton::clicked, this, &ScpiLogDialog::exportList);
    connect(m_clearButton, &QPushButton::clicked, this, &ScpiLogDialog::clearList);
    connect(this, &ScpiLogDialog::listChanged, this, &ScpiLogDialog::updateList);

    updateList();
    updateEnabledIndicator();
}

bool ScpiLogDialog::Accepting() const
{
    return Preferences::Get()->SCPILogEnabled;
}

void ScpiLogDialog::AddCommand(const QString& text, bool isReply)
{
    const Preferences* prefs = Preferences::Get();
    if (!prefs->SCPILogEnabled)
        return;
    ScpiLogMessage entry;
    entry.time = QDateTime::currentDateTime();
    // The cut is final, for the export as well: with a limit of 10, CALC1:PAR:SEL is kept as
    // CALC1:PAR: and the rest is lost.
    entry.text = text.left(prefs->SCPILogMaxMessageLength);
    entry.isReply = isReply;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        m_pending.append(std::move(entry));
    }
    // Emitted after the lock is released: from the GUI thread this calls updateList directly,
    // which locks the same non-recursive mutex and would deadlock.
    emit listChanged();
}

void ScpiLogDialog::updateList()
{
    const Preferences* prefs = Preferences::Get();
    // A limit below 1 (only from an edited file) keeps one entry.
    const int maxEntries = std::max(1, prefs->SCPILogMaxEntries);
    const bool fifo = prefs->SCPILogIsFIFO;

    // Display lines of this pass, not yet in the view: the newest shown
    // entries. A removal takes the view's first line while the view still
    // holds older entries, else the first line collected here.
    QStringList collected;
    int removeFromView = 0;
    {
        std::lock_guard<std::mutex> pendingLock(m_pendingMutex);
        std::lock_guard<std::mutex> shownLock(m_shownMutex);
        // One pass takes everything pending, so signals still queued for those entries find the
        // list empty and add nothing.
        while (!m_pending.isEmpty()) {
            ScpiLogMessage entry = m_pending.takeFirst();
            if (m_shown.size() >= maxEntries) {
                // Without FIFO a full log discards the new entry for good, uncounted; the loop
                // goes on so that the pending list still empties.
                if (!fifo)
                    continue;
                const ScpiLogMessage oldest = m_shown.takeFirst();
                unsigned& count = oldest.isReply ? m_replyCount : m_commandCount;
                if (count > 0)
                    --count;
                // takeFirst has run, so size() + 1 is the count before it; if that exceeds
                // collected, the view still holds older lines. With a limit of 3, A B C in the
                // view and D E F G pending, D, E and F each remove a view line; at G both numbers
                // are 3, so D leaves collected and the view ends as E F G.
                if (m_shown.size() + 1 > collected.size())
                    ++removeFromView;
                else
                    collected.removeFirst();
            }
            ++(entry.isReply ? m_replyCount : m_commandCount);
            collected.append(OneBlock(entry.ToStringDisplay()));
            m_shown.append(std::move(entry));
        }
    }

    QTextCursor cursor(m_view->document());
    for (int i = 0; i < removeFromView; ++i) {
        cursor.movePosition(QTextCursor::Start);
        // Selects up to the start of the next block, newline included, so exactly one entry goes.
        // The newline after the last entry makes this work even when only one is left.
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    if (!collected.isEmpty()) {
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(collected.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }
    updateCounters();
}

void ScpiLogDialog::updateCounters()
{
    m_total->setText(QString::number(m_commandCount + m_replyCount));
    m_commands->setText(QString::number(m_commandCount));
    m_responses->setText(QString::number(m_replyCount));
}

// The label shows the preference as of this call; nothing here watches it for changes.
void ScpiLogDialog::updateEnabledIndicator()
{
    if (Preferences::Get()->SCPILogEnabled) {
        m_enabledIndicator->setText(tr("Enabled"));
        m_enabledIndicator->setStyleSheet(QStringLiteral("color: green;"));
    } else {
        m_enabledIndicator->setText(tr("Disabled"));
        m_enabledIndicator->setStyleSheet(QStringLiteral("color: red;"));
    }
}

// The lists, view and counts must be emptied together, or updateList would remove the wrong blocks
// later. The two locks are taken in turn, not nested, so the order rule for holding both does not
// apply.
void ScpiLogDialog::clearList()
{
    {
        std::lock_guard<std::mutex> lock(m_shownMutex);
        m_shown.clear();
    }
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        m_pending.clear();
    }
    m_view->clear();
    m_commandCount = 0;
    m_replyCount = 0;
    updateCounters();
}

void ScpiLogDialog::exportList()
{
    const QString path = GetFileNameSave(nullptr, tr("Export File Name"), tr("Text Files (*.txt)"),
                                         QString::fromLatin1(kExportFolderKey), QString(), QString());
    if (path.isEmpty())
        return;
    ExportTo(path);
}

bool ScpiLogDialog::ExportTo(const QString& path)
{
    QList<ScpiLogMessage> entries;
    {
        std::lock_guard<std::mutex> lock(m_shownMutex);
        entries = m_shown;
    }
    QString text;
    for (const ScpiLogMessage& entry : qAsConst(entries))
        text += entry.ToStringCSV() + QLatin1Char('\n');

    QSaveFile file(path);
    // write() gives -1 on failure and 0 for an empty log, which still saves an empty file. If open
    // or write fails, commit() is not reached and QSaveFile discards its data, leaving an existing
    // file as it was.
    const bool saved = file.open(QIODevice::WriteOnly | QIODevice::Text) && file.write(text.toUtf8()) >= 0 &&
                       file.commit();
    if (!saved) {
        SysErr::AddSystemError(ERR_UNABLE_TO_SAVE_FILE, path);
        ShowMessageBoxWarning(this, tr("Error"), tr("Unable to save file."));
    }
    return saved;
}
