#pragma once

struct CliArguments;

// The commands, each on the program's database once it is open (gDatabase); each gives its exit status.
int RunImportCommand(const CliArguments& args);
int RunSendRegistrationsCommand(const CliArguments& args);
int RunHistoryCommand(const CliArguments& args);
int RunUndoImportCommand(const CliArguments& args);
