// The history file's schema steps, shared by the price writer and the alert rule store: either
// may be the first to open a file of an older version.
#pragma once

typedef struct sqlite3 sqlite3;

namespace korvelin {

// Runs every schema step after `version` (each in one transaction with its user_version);
// SQLITE_OK, or the failing step's result.
int MigrateHistorySchema(sqlite3* db, int version);

}  // namespace korvelin
