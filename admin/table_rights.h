// The four tables and what the seven operations do with each: the rights
// that the login role needs on them.
#pragma once

namespace admin {

struct TableNeed {
    const char* name;
    const char* rights[4];  // ends early with a null
};

inline constexpr TableNeed kTables[] = {
    {"Aukcionas", {"SELECT", "UPDATE", nullptr, nullptr}},
    {"Daiktas", {"SELECT", "INSERT", "UPDATE", "DELETE"}},
    {"Dalyvis", {"SELECT", "INSERT", nullptr, nullptr}},
    {"Kainos_siulymai", {"SELECT", "INSERT", "DELETE", nullptr}},
};

}  // namespace admin
