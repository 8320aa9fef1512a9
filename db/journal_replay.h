// Replay of the recovery journal an unfinished update left in a table's
// dialog file (layout in journal.h). Called by the shared open while it
// holds the dialog file's lock byte and slot area.
#pragma once
#include "db/table.h"

namespace db {

// Applies every journal record in order, then cuts the dialog file back to
// its lock byte. A journal that ends where a tag should be is finished. A
// bad tag, or a record that cannot be valid for the open table: 10180; a
// read or write failure inside a record keeps its own code and leaves the
// journal in place.
bool ReplayJournal(Table& table);

}  // namespace db
