/*
 * Builds the controls and layouts that the windows share, places windows on the screen and adjusts
 * how keys reach a box. Two event filters do the key work: one sits on each button that
 * MakeButton() makes, the other on the whole application once GiveCommandShortcutsPrecedence() has
 * run. The placing functions compute in screen coordinates from the window's present size, so a
 * window should have its contents before it is placed. Ownership follows Qt's parents: what is
 * made without a parent belongs to the caller until a layout or window takes it.
 */
#include "common/Controls.h"

#include "common/Globals.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>

namespace {

// Enter on a button that has the focus presses that button, as Space does; without auto-default, Qt would hand
// it to the dialog's default button, so that Enter on a focused Cancel saved.
class EnterPressesButton : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // The Enter key of the number pad carries KeypadModifier, so that one is masked out; with
        // Ctrl, Shift or Alt held the key goes on to its usual handling.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        // The cast relies on this filter being installed on push buttons only. Returning true
        // afterwards ends the key press here, so the dialog does not act on the same Enter a
        // second time.
        static_cast<QPushButton*>(watched)->click();
        return true;
    }
};

// A box accepts the keys it has a meaning for before any shortcut is looked at; a key that is one of its
// window's command shortcuts is kept from it, so that the command runs.
class CommandShortcutsFirst : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt sends ShortcutOverride to the focused box before it looks for shortcuts, and a box
        // that accepts it gets the key as plain input. Swallowing the event leaves it unaccepted,
        // so the shortcut search goes ahead.
        if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType())
            return false;
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        const QWidget* window = static_cast<QWidget*>(watched)->window();
        // The search covers actions at any depth below the window and compares only the primary
        // shortcut of each. A disabled action does not count, so its keys keep their meaning in
        // the box.
        for (const QAction* action : window->findChildren<QAction*>())
            if (action->isEnabled() && action->shortcut() == pressed)
                return true;
        return false;
    }
};

} // namespace

void GiveCommandShortcutsPrecedence()
{
    // Repeated calls install one filter only. The application object must exist by the first call,
    // as it becomes the filter's parent.
    static CommandShortcutsFirst* filter = nullptr;
    if (!filter) {
        filter = new CommandShortcutsFirst(qApp);
        qApp->installEventFilter(filter);
    }
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = MakeNamed<QPushButton>(parent, name);
    button->setText(caption);
    button->setAutoDefault(false);
    // The filter is the button's child and so is deleted with it.
    button->installEventFilter(new EnterPressesButton(button));
    return button;
}

QLabel* PlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void CentreOnScreen(QWidget& window)
{
    // For example, a 400 x 300 window on a 1920 x 1080 area at the origin moves to (959, 539) -
    // (199, 149) = (760, 390).
    if (const QScreen* screen = window.screen())
        window.move(screen->availableGeometry().center() - window.rect().center());
}

void PlaceBeside(QWidget& window, const QWidget* owner)
{
    const QScreen* screen = window.screen();
    if (!owner || !owner->isVisible() || !screen) {
        CentreOnScreen(window);
        return;
    }
    const QRect area = screen->availableGeometry();
    const QRect beside = owner->window()->frameGeometry();
    // A window whose layout fixes its size may not have taken that size yet.
    const QSize size = window.frameGeometry().size().expandedTo(window.sizeHint());
    // QRect's right() and bottom() are the last pixel inside, hence the + 1. On a screen 1920 wide
    // with the owner at 100 to 1099, a window 400 wide goes to 1100. One 900 wide fits neither
    // there (it would end at 2000) nor on the left (-800), so it stays at 1920 - 900 = 1020, flush
    // with the right edge and over part of the owner.
    const int right = beside.right() + 1;
    const int left = beside.left() - size.width();
    int x = area.right() + 1 - size.width();
    if (right + size.width() <= area.right() + 1)
        x = right;
    else if (left >= area.left())
        x = left;
    // The inner max keeps the upper bound from falling below the lower one when the window is
    // taller than the area, a case std::clamp does not allow; the window's top then stays visible.
    // The max on x below does the same for a window that is too wide.
    const int y = std::clamp(beside.top(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
    window.move(std::max(x, area.left()), y);
}

void PlaceOver(QDialog& dialog, QWidget* owner)
{
    // setParent() without flags would reset the window flags and make the dialog an ordinary child
    // widget, so its own flags are passed along.
    if (owner && dialog.parentWidget() != owner)
        dialog.setParent(owner, dialog.windowFlags());
    // Sized before it is centred, since the move below uses the dialog's rect.
    dialog.adjustSize();
    const QRect area
        = owner ? owner->window()->frameGeometry() : (dialog.screen() ? dialog.screen()->availableGeometry() : QRect());
    if (area.isValid())
        dialog.move(area.center() - dialog.rect().center());
}

QGroupBox* FormFrame(const char* title, std::initializer_list<std::initializer_list<FormRow>> columns)
{
    // The frame has no parent yet: the caller puts it into a layout or window. Adding the controls
    // to the forms makes them children of the frame.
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

QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> left, std::initializer_list<QWidget*> right)
{
    auto* row = new QHBoxLayout;
    for (QWidget* button : left)
        row->addWidget(button);
    row->addStretch();
    for (QWidget* button : right)
        row->addWidget(button);
    return row;
}

QComboBox* MakeList(QWidget* parent, const char* name, int chars)
{
    auto* combo = MakeNamed<QComboBox>(parent, name);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(chars);
    return combo;
}

QComboBox* MakeTypedCombo(QWidget* parent, const char* name)
{
    auto* combo = MakeNamed<QComboBox>(parent, name);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    // Comes after setEditable(true), which creates the line edit together with its default
    // completer.
    combo->setCompleter(nullptr);
    return combo;
}

void TrackPickedKey(QComboBox* combo, int* key)
{
    // activated() reports only the user's choices, so selecting an entry from code leaves *key
    // alone. The connections hold the bare pointer, so *key must live as long as the combo.
    QObject::connect(combo, &QComboBox::activated, combo, [combo, key] { *key = GetComboItemData(*combo, -1); });
    QObject::connect(combo, &QComboBox::editTextChanged, combo, [key](const QString& text) {
        if (text.isEmpty())
            *key = 0;
    });
}

void SetTabOrder(std::initializer_list<QWidget*> controls)
{
    QWidget* previous = nullptr;
    for (QWidget* control : controls) {
        // Links neighbours in pairs: for a, b, c it sets a to b, then b to c. The controls must
        // already be in the same window, or Qt cannot link them.
        if (previous)
            QWidget::setTabOrder(previous, control);
        previous = control;
    }
}
