#pragma once

class ImportReader;
struct ImportRun;

// The import of a file's lines on PostgreSQL, where each statement costs a round trip to the server: lines that
// need no message, question or failure go in groups of up to 200, whose lookups, writes (one set-based statement
// for all the group's rows) and commit take two round trips, three while the file's products are not all known
// (data/PreparedStatement.h's StatementBatch); a group's lookups go with the writes and commit of the group before when
// its lines are read by then; every other line goes through the line-by-line path, after the lines before it were
// committed. Each line comes out as that path makes it. False when a line's product is not found, which ends the run.
bool PipelineLines(ImportRun& run, ImportReader& reader);
