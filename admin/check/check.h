// aukcionas-admin check: connects as the program would, from the
// operator's folder, and says line by line what works and what does not.
#pragma once

namespace admin {

// Prints the report; 0 only when the program would connect and every
// operation works. Commits nothing: the operations' statements that prove
// them are rolled back, though the identity values they drew stay drawn
// (the report counts them). With monitor nothing is written and no value
// drawn: the operations are judged from the catalogs, and the status is
// pg_isready's: 1 reached but not ready, 2 no connection, 3 no attempt.
int runCheck(const char* target, bool monitor);

}  // namespace admin
