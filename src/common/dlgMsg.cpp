#include "common/dlgMsg.h"
#include "common/Controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

dlgMsg::dlgMsg(QWidget* owner)
    : QDialog(owner, kFixedDialogFlags)
    , msg(new QLabel(this))
    , ok(MakeButton(this, "ok", "OK"))
    , cancel(MakeButton(this, "cancel", "Cancel"))
    , btn3(MakeButton(this, "btn3", ""))
    , btn4(MakeButton(this, "btn4", ""))
{
    setObjectName(QStringLiteral("dlgMsg"));
    msg->setObjectName(QStringLiteral("msg"));
    // The message carries names from files and users: shown as typed, never as markup.
    msg->setTextFormat(Qt::PlainText);
    msg->setWordWrap(true);
    msg->setMinimumWidth(360);
    ok->setDefault(true);
    // Hidden buttons take no room in the row; SetCaptions shows them once they have a caption.
    btn3->hide();
    btn4->hide();

    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {ok, cancel, btn3, btn4}) {
        button->setMinimumWidth(90);
        buttons->addWidget(button, 1);
        connect(button, &QPushButton::clicked, this, [this, button] { Press(button); });
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(msg);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    // The dialog keeps to the size its contents ask for, so it grows with a longer message or a
    // third button.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void dlgMsg::SetCaptions(const QString& okCaption,
                         const QString& cancelCaption,
                         const QString& caption3,
                         const QString& caption4)
{
    if (!okCaption.isEmpty())
        ok->setText(okCaption);
    if (!cancelCaption.isEmpty())
        cancel->setText(cancelCaption);
    if (!caption3.isEmpty()) {
        btn3->setText(caption3);
        btn3->show();
    }
    if (!caption4.isEmpty()) {
        btn4->setText(caption4);
        btn4->show();
    }
}

void dlgMsg::SetMessage(const QString& message)
{
    msg->setText(message);
}

void dlgMsg::SetNoDefault()
{
    for (QPushButton* button : {ok, cancel, btn3, btn4}) {
        button->setDefault(false);
        button->setAutoDefault(false);
    }
}

// The cancel button comes through here too and also accepts, so only the caption tells the choices
// apart, not the result of exec().
void dlgMsg::Press(QPushButton* button)
{
    m_answer = button->text();
    accept();
}

void dlgMsg::reject()
{
    // Esc and the title bar both answer as the cancel button does, so a closed question is never a Yes.
    m_answer = cancel->text();
    // Ends exec(), so the answer has to be set before it.
    QDialog::reject();
}

QString AskWithButtons(QWidget* owner,
                       const QString& title,
                       const QString& message,
                       const QString& okCaption,
                       const QString& cancelCaption,
                       const QString& caption3,
                       const QString& caption4,
                       bool enterPressesOk)
{
    dlgMsg dialog(owner);
    if (!enterPressesOk)
        dialog.SetNoDefault();
    dialog.SetCaptions(okCaption, cancelCaption, caption3, caption4);
    dialog.setWindowTitle(title);
    dialog.SetMessage(message);
    dialog.exec();
    return dialog.Answer();
}
