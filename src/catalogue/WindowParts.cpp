/*
 * Builds plain buttons and labels and sets a dialog over its owner. PlaceOver sizes the dialog to
 * its content before centring it, so the content has to be in place before the call.
 */
#include "catalogue/WindowParts.h"

#include <QScreen>

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

QLabel* PlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void PlaceOver(QDialog& dialog, QWidget* owner)
{
    // Setting a parent without flags would turn the dialog into an embedded child widget, so its
    // own flags go along.
    if (owner && dialog.parentWidget() != owner)
        dialog.setParent(owner, dialog.windowFlags());
    dialog.adjustSize();
    const QRect area
        = owner ? owner->window()->frameGeometry() : (dialog.screen() ? dialog.screen()->availableGeometry() : QRect());
    if (area.isValid())
        dialog.move(area.center() - dialog.rect().center());
}
