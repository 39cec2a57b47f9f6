#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// A command line of velmora-cli: the command, its operands, and its options by name ("reseller"), a flag's value "".
struct CliArguments
{
    QString command;
    QStringList operands;
    QHash<QString, QString> options;

    bool Has(const char* name) const { return options.contains(QLatin1String(name)); }
    QString Value(const char* name) const { return options.value(QLatin1String(name)); }
};

extern const char kCliUsage[];

// The arguments after the program's name, checked against each command's options and operands; none with *error
// saying what is wrong with them.
std::optional<CliArguments> ParseCliArguments(const QStringList& arguments, QString* error);
