#pragma once
// The dialog in which the operator writes a trace's equation: lists of the
// functions, traces and S-parameters, two key pads, a status line that shows
// the parser's verdict after every edit, and the stored equations of the
// preferences file for reuse. It applies nothing itself: every change of the
// text and every click of "Enabled" leaves through its signals at once.
// GUI thread only.
#include <vector>

#include <QStringList>
#include <QWidget>

#include "equation_parser.h"
#include "kv_widgets.h"

class QAbstractButton;
class QButtonGroup;
class QListWidget;
class QListWidgetItem;

// A grid of push buttons that reports the label of the one clicked.
class SymbolPad : public QWidget {
    Q_OBJECT
public:
    // Button i sits at row i / columns, column i % columns, labelled
    // labels[i] (blank when the list is shorter); blank buttons report nothing.
    SymbolPad(int rows, int columns, const QStringList& labels, QWidget* parent = nullptr);

signals:
    void symbolPressed(QString symbol);

private slots:
    void handleButtonPress(QAbstractButton* button);

private:
    QButtonGroup* m_group;
};

class EquationEditor : public KVDialog {
    Q_OBJECT
public:
    // traceIndex: the 0-based slot edited; traces: slots offered as "Tr<n>";
    // memoryTraces: slots offered as "Tr<n>_Mem".
    EquationEditor(int traceIndex, const std::vector<int>& traces, const std::vector<int>& memoryTraces,
                   bool enabled, const QString& equation, QWidget* parent = nullptr);

    QString GetEquationString() const;

signals:
    // The whole text after every change, valid or not.
    void equationChanged(QString equation);
    void equationEnabled(bool enabled);

private slots:
    void handleEquationChange(const QString& text);
    void handleEquationSelectionChange();
    void updateEquationSelectionCache();
    void addFunction(QListWidgetItem* item);
    void addTrace(QListWidgetItem* item);
    void addParam(QListWidgetItem* item);
    void addSymbol(const QString& symbol);
    void storeEquation();
    void deleteEquation();

private:
    friend struct EquationEditorTestPeer;

    void PopulateFunctionList();
    void PopulateTraceList(const std::vector<int>& traces, const std::vector<int>& memoryTraces);
    // Replaces the remembered selection (or inserts at the cursor) and puts
    // the cursor cursorOffset characters after the inserted text.
    void AddToEquation(const QString& text, int cursorOffset);
    void MoveCursor(int steps);
    void Backspace();
    void LoadEquations();
    void SaveEquations();
    QStringList StoredItems() const;

    QComboBox* m_equationBox;
    KVLabel* m_statusLabel;
    QListWidget* m_functionList;
    QListWidget* m_traceList;
    EquationTools::Parser m_parser;
    bool m_selectionCached = false;
    int m_selectionStart = 0;
    int m_selectionLength = 0;
};
