#include "common/Controls.h"

#include "common/Globals.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>

QGroupBox* FormFrame(const char* title, std::initializer_list<std::initializer_list<FormRow>> columns)
{
    auto* frame = new QGroupBox(QLatin1String(title));
    auto* layout = new QHBoxLayout(frame);
    for (const auto& rows : columns) {
        auto* form = new QFormLayout;
        for (const FormRow& row : rows)
            form->addRow(QLatin1String(row.label), row.control);
        layout->addLayout(form);
    }
    return frame;
}

QComboBox* MakeTypedCombo(QWidget* parent, const char* name)
{
    auto* combo = MakeNamed<QComboBox>(parent, name);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    return combo;
}

void TrackPickedKey(QComboBox* combo, int* key)
{
    QObject::connect(combo, &QComboBox::activated, combo, [combo, key] { *key = GetComboItemData(*combo, -1); });
    QObject::connect(combo, &QComboBox::editTextChanged, combo, [key](const QString& text) {
        if (text.isEmpty())
            *key = 0;
    });
}
