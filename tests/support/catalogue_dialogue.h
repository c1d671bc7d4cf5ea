// The catalogue operations' fixture of an auction without a name; their
// texts are in the catalogue of texts.
#pragma once

#include <string>
#include <vector>

#include "tests/support/database.h"
#include "tests/support/dialogue.h"
#include "tests/support/texts.h"

namespace testing_support {

// Auctions 1 and 3 named, 2 without a name, which the program cannot read;
// the column takes NULL until the next resetDatabase().
inline void loadAuctionsWithUnnamedOne() {
    resetDatabase();
    sql("ALTER TABLE zekt4521.Aukcionas ALTER COLUMN Pavadinimas DROP NOT NULL;"
        "INSERT INTO zekt4521.Aukcionas (Aukciono_id, Pavadinimas) VALUES "
        "(1, 'Senienos'), (2, NULL), (3, 'Paveikslai')");
}

}  // namespace testing_support
