#pragma once

// The Tools menu's care of the open database; each reports its outcome through the prompter.

// "&Back Up Database...": a consistent copy of the open database to a file the user names.
void BackUpProgramDatabase();
// "&Check and Compact Database": the integrity check and, when it passes, compacting, with the sizes.
void CheckAndCompactProgramDatabase();
