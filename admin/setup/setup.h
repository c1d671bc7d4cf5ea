// aukcionas-admin setup: the login role, its settings, the database, the
// schema, auctions and password.txt, each made only when missing.
#pragma once

#include "admin/common/options.h"

namespace admin {

// Says what it did, one line each; 0 on success. A failure prints the
// server's or libpq's message, and whatever this run made is removed again.
int runSetup(const Options& options, const char* target);

}  // namespace admin
