#pragma once

class ImportReader;
struct ImportRun;

// The import of a file's lines on PostgreSQL, where each statement costs a round trip to the server: lines that
// need no message, question or failure go in groups of up to 100, whose lookups, writes and commit take three
// round trips, two once the file's products are known (data/PreparedStatement.h's StatementBatch); every other
// line goes through the line-by-line path, after the lines before it were committed. Each line comes out as that
// path makes it. False when a line's product is not found, which ends the run.
bool PipelineLines(ImportRun& run, ImportReader& reader);
