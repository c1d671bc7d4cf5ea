// Texts of the catalogue operations' dialogues (item entry, item removal,
// auction renaming), for building expected output.
#pragma once

#include <string>
#include <vector>

#include "tests/support/database.h"
#include "tests/support/dialogue.h"

namespace testing_support {

inline const std::string kNumberRefused = "Neteisingas įvesties formatas. Įveskite skaičių.\n";
inline const std::string kNameTooLong = "Pavadinimas per ilgas.\n";

// One line of a two-column listing: the first column 15 bytes wide, the
// second 30, one blank between them.
inline std::string listingLine(const std::string& first, const std::string& second) {
    return padded(first, 15) + " " + padded(second, 30) + "\n";
}

inline std::string listedRow(int id, const std::string& name) {
    return listingLine(std::to_string(id), name);
}

// A text written count times over (a Lithuanian letter is two bytes).
inline std::string repeated(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

inline const std::string kSeparatorLine = std::string(39, '=') + "\n";
inline const std::string kAuctionHeading =
    listingLine("Aukciono ID", "Pavadinimas") + kSeparatorLine;
inline const std::string kItemHeading = listingLine("Daikto ID", "Pavadinimas") + kSeparatorLine;

// Statements of the auction listing that item entry and renaming share.
inline const std::string kDeclareAuctions =
    "declare c_auction cursor for select Aukciono_id , Pavadinimas from zekt4521 . Aukcionas";
inline const std::string kFetchAuction = "fetch c_auction";
inline const std::string kCloseAuctions = "close c_auction";

// Auctions 1 and 3 named, 2 without a name, which the program cannot read;
// the column takes NULL until restoreAuctionNames().
inline void loadAuctionsWithUnnamedOne() {
    resetDatabase();
    sql("ALTER TABLE zekt4521.Aukcionas ALTER COLUMN Pavadinimas DROP NOT NULL;"
        "INSERT INTO zekt4521.Aukcionas (Aukciono_id, Pavadinimas) VALUES "
        "(1, 'Senienos'), (2, NULL), (3, 'Paveikslai')");
}

inline void restoreAuctionNames() {
    resetDatabase();
    sql("ALTER TABLE zekt4521.Aukcionas ALTER COLUMN Pavadinimas SET NOT NULL");
}

// Statement lists joined in order.
inline std::vector<std::string> concat(std::vector<std::string> first,
                                       const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

}  // namespace testing_support
