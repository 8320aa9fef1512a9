// Replay of the recovery journal an unfinished update left in a table's
// dialog file (layout in journal.h). Called by the shared open while it
// holds the dialog file's lock byte and slot area.
#pragma once
#include "db/table.h"

namespace db {

// Applies every journal record in order, then cuts the dialog file back to
// its lock byte. A journal that ends where a tag should be, or inside a
// record (a writer died while writing it), is finished: the records before
// stay applied and the journal is cut. A bad tag, or a record that cannot
// be valid for the open table: 10180. A DOS failure of a read or write
// keeps its own code and leaves the journal in place.
bool ReplayJournal(Table& table);

}  // namespace db
