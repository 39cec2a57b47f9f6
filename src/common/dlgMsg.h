#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The choice dialog: a message over a row of up to four buttons, answering with the caption of the one
// pressed. Enter presses `ok`, Esc and the title bar's close button press `cancel`.
class dlgMsg : public QDialog
{
    Q_OBJECT
public:
    explicit dlgMsg(QWidget* owner);
    // An empty caption leaves its button as it is: "OK" and "Cancel", btn3 and btn4 hidden.
    void SetCaptions(const QString& okCaption,
                     const QString& cancelCaption,
                     const QString& caption3,
                     const QString& caption4);
    void SetMessage(const QString& message);
    // Enter presses no button.
    void SetNoDefault();
    QString Answer() const { return m_answer; }

protected:
    void reject() override;

private:
    void Press(QPushButton* button);

    QLabel* msg;
    QPushButton* ok;
    QPushButton* cancel;
    QPushButton* btn3;
    QPushButton* btn4;
    QString m_answer;
};

// Shows the choice dialog modally over `owner` and returns the caption of the button pressed.
QString AskWithButtons(QWidget* owner,
                       const QString& title,
                       const QString& message,
                       const QString& okCaption,
                       const QString& cancelCaption,
                       const QString& caption3,
                       const QString& caption4,
                       bool enterPressesOk = true);
