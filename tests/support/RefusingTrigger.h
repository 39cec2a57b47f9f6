#pragma once

#include <QString>

// A trigger on gDatabase that makes every `event` (INSERT, UPDATE or DELETE) on `table` fail with `message`, as a
// full disk or a server's refusal would, on either engine; `when` (NEW.x = 1, OLD.x = 1) limits it to some rows.
// It is dropped when this goes, so it is declared after the fixture whose database it is on.
class RefusingTrigger
{
public:
    RefusingTrigger(const QString& table, const QString& event, const QString& message, const QString& when = {});
    ~RefusingTrigger();
    RefusingTrigger(const RefusingTrigger&) = delete;
    RefusingTrigger& operator=(const RefusingTrigger&) = delete;

    // The failure as the program shows it: "Error N: message", in the engine's own form.
    QString Shown() const;

private:
    QString m_name;
    QString m_table;
    QString m_message;
};
