/*
 * Builds one trace's equation as plain text in the line edit of an editable selector. Typing
 * changes that text directly, while the lists and key pads go through AddToEquation, MoveCursor or
 * Backspace. Text changes come back through editTextChanged to handleEquationChange, which parses
 * the text for the status line and then emits it. Because a press on a list or pad takes the
 * selection away from the field, the last selection is remembered for a moment and the next
 * insertion replaces it. The selector's items are the stored equations, read at construction and
 * written back whole after a store or a delete.
 */
#include "equation_editor.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

#include "stored_equations.h"
#include "vna_lib.h"

namespace {

// Key labels; the editing keys and the three keys that insert another text
// are compared as whole texts (the pi sign is two UTF-16 units).
const QString kKeyBackspace = QStringLiteral("⌫");
const QString kKeyLeft = QStringLiteral("←");
const QString kKeyRight = QStringLiteral("→");
const QString kKeyE = QStringLiteral("e");
const QString kKeyPi = QStringLiteral("𝜋");
const QString kKeySpace = QStringLiteral("␣");

constexpr int kPadRows = 4;
constexpr int kPadColumns = 3;
// A selection that vanished is still the insertion target this long: a press
// on a list or pad takes the focus, and with it the field's selection.
constexpr int kSelectionHoldMs = 100;

// Slots count from 0 and names from 1: slot 0 is "Tr1".
QString TraceName(int slot) { return QStringLiteral("Tr%1").arg(slot + 1); }

// Sorting goes by text, not by number, so "Tr10" comes before "Tr2". An empty list is left without
// a current row.
void SortAndSelectFirst(QListWidget* list)
{
    list->sortItems(Qt::AscendingOrder);
    if (list->count() > 0)
        list->setCurrentRow(0);
}

QListWidget* NewList()
{
    auto* list = new QListWidget;
    list->setSelectionMode(QAbstractItemView::NoSelection);
    return list;
}

} // namespace

SymbolPad::SymbolPad(int rows, int columns, const QStringList& labels, QWidget* parent) : QWidget(parent)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    m_group = new QButtonGroup(this);
    for (int i = 0; i < rows * columns; ++i) {
        auto* button = new QPushButton(i < labels.size() ? labels.at(i) : QString());
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // With three columns, button 4 lands in row 1, column 1. The layout makes the button a
        // child of the pad, which then owns it.
        grid->addWidget(button, i / columns, i % columns);
        m_group->addButton(button);
    }
    connect(m_group, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
            &SymbolPad::handleButtonPress);
}

void SymbolPad::handleButtonPress(QAbstractButton* button)
{
    const QString text = button->text();
    if (!text.isEmpty())
        emit symbolPressed(text);
}

EquationEditor::EquationEditor(int traceIndex, const std::vector<int>& traces, const std::vector<int>& memoryTraces,
                               bool enabled, const QString& equation, QWidget* parent)
    : KVDialog(parent)
{
    setWindowTitle(tr("Equation Editor"));
    const int fontHeight = QFontMetrics(font()).height();
    resize(60 * fontHeight, 19 * fontHeight);

    m_equationBox = new QComboBox;
    m_equationBox->setEditable(true);
    // Otherwise Return in the field would add the typed text as an item, and the next save would
    // write it to the stored equations although nobody pressed the store button.
    m_equationBox->setInsertPolicy(QComboBox::NoInsert);
    m_equationBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_statusLabel = new KVLabel;
    m_statusLabel->setStyleSheet(QStringLiteral("color: grey;"));
    m_functionList = NewList();
    m_traceList = NewList();
    QListWidget* paramList = NewList();
    paramList->addItems({QStringLiteral("S11"), QStringLiteral("S21"), QStringLiteral("S12"), QStringLiteral("S22")});

    auto* enabledBox = new KVCheckBox(tr("Enabled"));
    enabledBox->setChecked(enabled);
    auto* storeButton = new KVPushButton(tr("Store Equation"));
    auto* deleteButton = new KVPushButton(tr("Delete Equation"));

    const QStringList operatorKeys = {QStringLiteral("/"), QStringLiteral("^"), kKeyBackspace,
                                      QStringLiteral("*"), kKeyLeft,           kKeyRight,
                                      QStringLiteral("-"), QStringLiteral("("), QStringLiteral(")"),
                                      QStringLiteral("+"), kKeyE,              kKeyPi};
    const QStringList numberKeys = {QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9"),
                                    QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                                    QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                    QStringLiteral("0"), QStringLiteral("."), kKeySpace};
    auto* operatorPad = new SymbolPad(kPadRows, kPadColumns, operatorKeys);
    auto* numberPad = new SymbolPad(kPadRows, kPadColumns, numberKeys);

    auto* equationRow = new QFormLayout;
    equationRow->setContentsMargins(0, 0, 0, 0);
    equationRow->addRow(QStringLiteral("%1 = ").arg(TraceName(traceIndex)), m_equationBox);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(20);
    grid->addLayout(equationRow, 0, 0, 1, 4);
    grid->addWidget(enabledBox, 0, 4);
    grid->addWidget(m_statusLabel, 1, 0, 1, 3);
    grid->addWidget(storeButton, 1, 3, 2, 1);
    grid->addWidget(deleteButton, 1, 4, 2, 1);
    grid->addWidget(new KVLabel(tr("Functions")), 2, 0, Qt::AlignCenter);
    grid->addWidget(new KVLabel(tr("Traces")), 2, 1, Qt::AlignCenter);
    grid->addWidget(new KVLabel(tr("Parameters")), 2, 2, Qt::AlignCenter);
    grid->addWidget(m_functionList, 3, 0);
    grid->addWidget(m_traceList, 3, 1);
    grid->addWidget(paramList, 3, 2);
    grid->addWidget(operatorPad, 3, 3);
    grid->addWidget(numberPad, 3, 4);

    PopulateFunctionList();
    PopulateTraceList(traces, memoryTraces);
    LoadEquations();
    // Loading makes the first stored item current; the field starts with
    // the trace's own text and no item chosen.
    m_equationBox->setCurrentIndex(-1);
    m_equationBox->setEditText(equation);

    // Connected only after the widgets are filled, so loading the stored items and setting the
    // opening text emit nothing. The box uses clicked because, unlike toggled, it is not emitted
    // by setChecked.
    connect(enabledBox, &QAbstractButton::clicked, this, &EquationEditor::equationEnabled);
    connect(m_equationBox, &QComboBox::editTextChanged, this, &EquationEditor::handleEquationChange);
    connect(m_equationBox->lineEdit(), &QLineEdit::selectionChanged, this,
            &EquationEditor::handleEquationSelectionChange);
    connect(storeButton, &QPushButton::clicked, this, &EquationEditor::storeEquation);
    connect(deleteButton, &QPushButton::clicked, this, &EquationEditor::deleteEquation);
    connect(m_functionList, &QListWidget::itemPressed, this, &EquationEditor::addFunction);
    connect(m_traceList, &QListWidget::itemPressed, this, &EquationEditor::addTrace);
    connect(paramList, &QListWidget::itemPressed, this, &EquationEditor::addParam);
    connect(operatorPad, &SymbolPad::symbolPressed, this, &EquationEditor::addSymbol);
    connect(numberPad, &SymbolPad::symbolPressed, this, &EquationEditor::addSymbol);

    // Nobody is connected yet; the status line shows the opening text's verdict.
    handleEquationChange(equation);
}

QString EquationEditor::GetEquationString() const { return m_equationBox->currentText(); }

void EquationEditor::PopulateFunctionList()
{
    m_functionList->clear();
    m_functionList->addItems(EquationTools::FunctionNames());
    SortAndSelectFirst(m_functionList);
}

void EquationEditor::PopulateTraceList(const std::vector<int>& traces, const std::vector<int>& memoryTraces)
{
    m_traceList->clear();
    for (int slot : traces)
        m_traceList->addItem(TraceName(slot));
    for (int slot : memoryTraces)
        m_traceList->addItem(TraceName(slot) + QStringLiteral("_Mem"));
    SortAndSelectFirst(m_traceList);
}

// The parser's error text is tried first, so it wins even when a tree came back; no error and no
// tree gives the general message. The tree is only tested for null and is freed on return. The
// status is set before the signal, so the verdict already stands when the receivers run.
void EquationEditor::handleEquationChange(const QString& text)
{
    const std::unique_ptr<EquationTools::Tree> tree = m_parser.Parse(text.toUtf8().toStdString());
    QString status;
    if (!m_parser.error().isEmpty())
        status = tr("Invalid equation: ") + m_parser.error();
    else if (tree)
        status = tr("No known errors");
    else
        status = tr("Invalid equation");
    m_statusLabel->setText(status);
    emit equationChanged(text);
}

// A new selection is remembered at once, a lost one is forgotten only after the hold time. The
// delayed call reads the field afresh, so a selection made in the meantime is kept rather than
// cleared.
void EquationEditor::handleEquationSelectionChange()
{
    if (m_equationBox->lineEdit()->hasSelectedText())
        updateEquationSelectionCache();
    else
        QTimer::singleShot(kSelectionHoldMs, this, &EquationEditor::updateEquationSelectionCache);
}

// Without a selection the field reports start -1 and an empty text, so start and length mean
// something only while m_selectionCached is true.
void EquationEditor::updateEquationSelectionCache()
{
    const QLineEdit* field = m_equationBox->lineEdit();
    m_selectionCached = field->hasSelectedText();
    m_selectionStart = field->selectionStart();
    m_selectionLength = field->selectedText().length();
}

// With "S11+S21" in the field and "S11" remembered (start 0, length 3), inserting "Tr2" gives
// "Tr2+S21" with the cursor at 3. Without a remembered selection the text goes in at the cursor.
void EquationEditor::AddToEquation(const QString& text, int cursorOffset)
{
    QLineEdit* field = m_equationBox->lineEdit();
    QString equation = field->text();
    int position = field->cursorPosition();
    if (m_selectionCached) {
        // The text may have changed since the selection was noted, so the start is held inside it;
        // remove() itself stops at the end of the text.
        position = qBound(0, m_selectionStart, equation.size());
        equation.remove(position, m_selectionLength);
        // The selected text is gone: a second insertion inside the hold time
        // must not remove what the first one put in its place.
        m_selectionCached = false;
    }
    equation.insert(position, text);
    // setText signals the change, so the new equation is parsed and emitted from here. It also
    // leaves the cursor at the end, which is why the cursor is placed afterwards.
    field->setText(equation);
    field->setCursorPosition(position + text.size() + cursorOffset);
    // This focus reason does not select the whole text, as arriving with the Tab key would, so the
    // next key typed adds to the equation instead of replacing it.
    m_equationBox->setFocus(Qt::OtherFocusReason);
}

void EquationEditor::MoveCursor(int steps)
{
    QLineEdit* field = m_equationBox->lineEdit();
    if (steps > 0)
        field->cursorForward(false, steps);
    else
        field->cursorBackward(false, -steps);
    m_equationBox->setFocus(Qt::OtherFocusReason);
}

void EquationEditor::Backspace()
{
    m_equationBox->lineEdit()->backspace();
    m_equationBox->setFocus(Qt::OtherFocusReason);
}

// The offset -1 puts the cursor between the brackets: a function f in an empty field gives "f()"
// and the cursor at 0 + 3 - 1 = 2, ready for the argument.
void EquationEditor::addFunction(QListWidgetItem* item) { AddToEquation(item->text() + QStringLiteral("()"), -1); }

void EquationEditor::addTrace(QListWidgetItem* item) { AddToEquation(item->text(), 0); }

void EquationEditor::addParam(QListWidgetItem* item) { AddToEquation(item->text(), 0); }

// The editing keys act on the field, three labels stand for another text, and the rest are
// inserted as labelled. Pressing 2, e and 3 therefore writes "2E3".
void EquationEditor::addSymbol(const QString& symbol)
{
    if (symbol == kKeyBackspace)
        Backspace();
    else if (symbol == kKeyLeft)
        MoveCursor(-1);
    else if (symbol == kKeyRight)
        MoveCursor(1);
    else if (symbol == kKeyE)
        AddToEquation(QStringLiteral("E"), 0);
    else if (symbol == kKeyPi)
        AddToEquation(QStringLiteral("PI"), 0);
    else if (symbol == kKeySpace)
        AddToEquation(QStringLiteral(" "), 0);
    else
        AddToEquation(symbol, 0);
}

QStringList EquationEditor::StoredItems() const
{
    QStringList items;
    for (int i = 0; i < m_equationBox->count(); ++i)
        items << m_equationBox->itemText(i);
    return items;
}

// Empty and already stored texts are skipped; the comparison is exact, so "S11" and "s11" are two
// entries. The parser's verdict is not consulted, so an invalid equation can be stored too.
void EquationEditor::storeEquation()
{
    const QString text = m_equationBox->currentText();
    if (text.isEmpty() || StoredItems().contains(text))
        return;
    m_equationBox->addItem(text);
    SaveEquations();
}

void EquationEditor::deleteEquation()
{
    // Looked up by text, not by the current index, which need not match the field once the
    // operator has typed in it.
    const int index = StoredItems().indexOf(m_equationBox->currentText());
    if (index < 0)
        return;
    {
        // Removing the chosen item shows the next one, or empties the field
        // without a word when it was the last: the steps stay quiet and the
        // empty field is passed on once at the end.
        const QSignalBlocker blocker(m_equationBox);
        m_equationBox->removeItem(index);
        m_equationBox->setCurrentIndex(-1);
        m_equationBox->clearEditText();
    }
    SaveEquations();
    handleEquationChange(m_equationBox->currentText());
    m_equationBox->setFocus(Qt::OtherFocusReason);
}

void EquationEditor::LoadEquations()
{
    m_equationBox->clear();
    m_equationBox->addItems(LoadStoredEquations(GetPreferencesIniPath()));
}

void EquationEditor::SaveEquations() { SaveStoredEquations(GetPreferencesIniPath(), StoredItems()); }
