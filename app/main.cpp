// aukcionas: the auction operator's console. Start-up: the password file,
// the one database connection and its outcome, then the menu until choice 0.
#include <cstdio>

#include "app/menu.h"
#include "core/password_file.h"
#include "db/connection.h"

#ifndef AUCTION_DB_TARGET
#error "AUCTION_DB_TARGET (database@host) is set by the build"
#endif

// The database password: the first line of password.txt, at most 255 bytes.
char pass[core::kPasswordSize];

int main() {
    std::puts("Programa pradeda darba");
    if (!core::readPasswordFile(core::kPasswordFileName, pass)) {
        std::fputs("Error opening password file.\n", stderr);
        return 1;
    }
    const long code = db::connect(AUCTION_DB_TARGET, pass);
    std::puts("CONNECTING TO DATABASE.");
    if (code == 0) {
        std::printf("Programa veikia! SQLCODE=%ld\n Sėkmingai prisijungete prie aukciono!", code);
    } else {
        std::printf("SQLCODE=%ld\n", code);
    }
    runMenu();
    db::disconnect();
    return 0;
}
