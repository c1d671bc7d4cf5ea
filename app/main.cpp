// aukcionas: the auction operator's console. Start-up: the password file,
// the one database connection and its outcome, then the menu until choice 0.
#include <cstdio>
#include <cstring>

#include "app/menu.h"
#include "db/connection.h"

#ifndef AUCTION_DB_TARGET
#error "AUCTION_DB_TARGET (database@host) is set by the build"
#endif

// The database password: the first line of password.txt, at most 255 bytes.
char pass[256];

namespace {

// Reads the password file; false when it cannot be opened.
bool readPassword() {
    std::FILE* file = std::fopen("password.txt", "r");
    if (file == nullptr) return false;
    if (std::fgets(pass, sizeof pass, file) != nullptr) {
        // Only the newline goes: a carriage return before it is part of the
        // password.
        pass[std::strcspn(pass, "\n")] = '\0';
    }
    std::fclose(file);
    return true;
}

}  // namespace

int main() {
    std::puts("Programa pradeda darba");
    if (!readPassword()) {
        std::fputs("Error opening password file.\n", stderr);
        return 1;
    }
    db::connect(AUCTION_DB_TARGET, pass);
    std::puts("CONNECTING TO DATABASE.");
    if (db::sqlcode() == 0) {
        std::printf("Programa veikia! SQLCODE=%ld\n Sėkmingai prisijungete prie aukciono!",
                    db::sqlcode());
    } else {
        std::printf("SQLCODE=%ld\n", db::sqlcode());
    }
    runMenu();
    db::disconnect();
    return 0;
}
