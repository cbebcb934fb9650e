/*
 * Assigns the standards of a kit to calibration classes by moving them between two lists and
 * ordering the selected one. The class radio buttons decide which class is shown and changed. The
 * lists hold no state of their own: a move changes m_kit through ForSelected(), and updateLists()
 * then rebuilds both from it. The kit given to the constructor is a working copy that CalKitEditor
 * takes over only after OK.
 */
#include "class_editor.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The ID travels with the item as user data, so moves do not depend on the row or the text shown.
// The caller must give the item to a list, which then owns it.
QListWidgetItem* StandardItem(const CalKitStandardInfo& s)
{
    auto* item = new QListWidgetItem(s.GetShortListString());
    item->setData(Qt::UserRole, s.ID);
    return item;
}

// The returned layout has no parent until it is added to another one, which then owns it and
// places the two widgets in the dialog.
QVBoxLayout* Column(QWidget* label, QWidget* list)
{
    auto* column = new QVBoxLayout;
    column->addWidget(label);
    column->addWidget(list);
    return column;
}

} // namespace

ClassEditor::ClassEditor(VNACalKit kit, QWidget* parent) : KVDialog(parent), m_kit(std::move(kit))
{
    setWindowTitle(tr("Assign Classes"));
    const int line = fontMetrics().height();
    resize(40 * line, 20 * line);

    // QT_TR_NOOP only marks the texts for translation; the tr() call in the loop translates them.
    const struct {
        const char* text;
        CalClass c;
    } classes[] = {
        {QT_TR_NOOP("Open"), CalClassOpen},
        {QT_TR_NOOP("Short"), CalClassShort},
        {QT_TR_NOOP("Load"), CalClassLoad},
        {QT_TR_NOOP("Thru"), CalClassThru},
    };
    m_classGroup = new QButtonGroup(this);
    auto* classLayout = new QVBoxLayout;
    for (const auto& c : classes) {
        auto* button = new QRadioButton(tr(c.text));
        // The class value serves as the button's ID, which is why SelectedClass() can cast
        // checkedId() straight back.
        m_classGroup->addButton(button, c.c);
        classLayout->addWidget(button);
    }
    // The group is exclusive, so from here on one button stays checked and SelectedClass() has a
    // class to return.
    m_classGroup->button(CalClassOpen)->setChecked(true);
    auto* classBox = new QGroupBox(tr("Class"));
    classBox->setLayout(classLayout);

    m_available = new QListWidget;
    m_selected = new QListWidget;
    auto* toSelected = new KVPushButton(tr("Move to Selected"));
    auto* toAvailable = new KVPushButton(tr("Move to Available"));
    auto* up = new KVPushButton(tr("Move Up"));
    auto* down = new KVPushButton(tr("Move Down"));

    auto* moves = new QVBoxLayout;
    moves->addWidget(new KVLabel(QStringLiteral(" ")));  // lines the buttons up with the lists
    moves->addWidget(toSelected);
    moves->addWidget(toAvailable);
    moves->addStretch();
    moves->addWidget(up);
    moves->addWidget(down);

    auto* middle = new QHBoxLayout;
    middle->addLayout(Column(new KVLabel(tr("Available Stds")), m_available));
    middle->addLayout(moves);
    middle->addLayout(Column(new KVLabel(tr("Selected Stds")), m_selected));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(classBox);
    layout->addLayout(middle);
    layout->addWidget(buttons);

    connect(m_classGroup, &QButtonGroup::idClicked, this, &ClassEditor::updateLists);
    connect(toSelected, &QPushButton::clicked, this, &ClassEditor::moveToSelected);
    connect(toAvailable, &QPushButton::clicked, this, &ClassEditor::moveToAvailable);
    connect(up, &QPushButton::clicked, this, &ClassEditor::moveUp);
    connect(down, &QPushButton::clicked, this, &ClassEditor::moveDown);

    // idClicked reports clicks by the operator, not setChecked(), so the first filling has to be
    // asked for.
    updateLists();
}

CalClass ClassEditor::SelectedClass() const
{
    return static_cast<CalClass>(m_classGroup->checkedId());
}

// The available list follows the kit's order, the selected list the class's own order. With
// standards 1, 2 and 3, of which the kit reports 2 as outside the class and 3, 1 as its members,
// the left list shows 2 and the right one 3, then 1. A class ID for which no standard is found is
// left out.
void ClassEditor::updateLists()
{
    const CalClass c = SelectedClass();
    m_available->clear();
    const QList<int> available = m_kit.GetStandardsNotInClass(c);
    for (const CalKitStandardInfo& s : qAsConst(m_kit.standards)) {
        if (available.contains(s.ID))
            m_available->addItem(StandardItem(s));
    }
    m_selected->clear();
    for (int id : m_kit.GetStandardIDsWithClass(c)) {
        bool ok = false;
        const CalKitStandardInfo s = m_kit.GetStandard(id, ok);
        if (ok)
            m_selected->addItem(StandardItem(s));
    }
}

// Applies op to the ID of each selected item. The lists are rebuilt after the loop and not within
// it, because clearing them deletes the items being read. With nothing selected, the kit stays
// unchanged. The rebuild drops the selection.
void ClassEditor::ForSelected(QListWidget* list, void (VNACalKit::*op)(int, CalClass))
{
    const CalClass c = SelectedClass();
    for (QListWidgetItem* item : list->selectedItems())
        (m_kit.*op)(item->data(Qt::UserRole).toInt(), c);
    updateLists();
}

void ClassEditor::moveToSelected()
{
    ForSelected(m_available, &VNACalKit::PutStandardInClass);
}

void ClassEditor::moveToAvailable()
{
    ForSelected(m_selected, &VNACalKit::RemoveStandardFromClass);
}

// Works on the selected list, as order has a meaning only inside a class. The new place shows once
// the list is rebuilt from the kit.
void ClassEditor::moveUp()
{
    ForSelected(m_selected, &VNACalKit::IncreaseStdPriority);
}

void ClassEditor::moveDown()
{
    ForSelected(m_selected, &VNACalKit::DecreaseStdPriority);
}
