// aukcionas-admin remove: the reverse of setup. It drops the target's
// database (only one that zekt4521 owns and that holds nothing but what
// setup made; else the schema zekt4521 alone, the database kept), the role
// zekt4521 with its settings, and each password.txt that holds the role's
// password, proven by logging in with it before the role goes. It says
// first what it will remove and what it keeps, and asks, unless told
// --yes; it removes nothing while the role owns or is granted anything
// that setup did not make, nor while operators' sessions are open, unless
// told --force, which ends them.
#pragma once

#include "admin/common/options.h"

namespace admin {

// Says what it did, one line each; 0 when everything named is gone.
int runRemove(const Options& options, const char* target);

}  // namespace admin
