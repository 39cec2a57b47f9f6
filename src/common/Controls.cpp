#include "common/Controls.h"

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
