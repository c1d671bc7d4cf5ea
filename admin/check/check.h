// aukcionas-admin check: connects as the program would, from the
// operator's folder, and says line by line what works and what does not.
#pragma once

namespace admin {

// Prints the report; 0 only when the program would connect and every
// operation works. Commits nothing: the operations' statements that prove
// them are rolled back, though the identity values they drew stay drawn.
int runCheck(const char* target);

}  // namespace admin
