// What the robustness tests build expected dialogues from, beyond the
// catalogue of texts: the rounds of a session whose database is gone, and
// the complete set of statements the program may send.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "tests/support/dialogue.h"
#include "tests/support/texts.h"

namespace testing_support::robustness {

// One menu round: what the operator types after the menu, and what the
// program prints for it.
struct Round {
    std::string input;
    std::string output;
};

// Every operation once, in menu order, with the database unreachable: each
// one still asks what it asks before its first statement, then reports that
// statement's SQLCODE in its own words.
inline std::vector<Round> everyChoiceWithoutDatabase(long code) {
    return {
        {"1\n", kBidTitle + bidFailed(code)},
        {"2\nPetras\nPetraitis\n", kFirstNamePrompt + kSurnamePrompt + registrationFailed(code)},
        {"3\nLempa\n50\n1\n",
         kItemNamePrompt + kPricePrompt + kAuctionPrompt + kAuctionHeading + itemEntryFailed(code)},
        {"4\n", kRemovalTitle + failed(code)},
        {"5\n", kRenamingTitle + failed(code)},
        {"6\nJonas\nJonaitis\n", kFirstNamePrompt + kSurnamePrompt + searchFailed(code)},
        {"7\n1\n", kReportIdPrompt + failed(code)},
    };
}

inline std::string inputOf(const std::vector<Round>& rounds) {
    std::string input;
    for (const Round& r : rounds) input += r.input;
    return input;
}

// The output of the rounds, each after the menu that asked for it; the menu
// that follows the last round is not included.
inline std::string outputOf(const std::vector<Round>& rounds) {
    std::string out;
    for (const Round& r : rounds) out += kMenu + r.output;
    return out;
}

// Every statement text the program sends, exactly as it sends it. Values
// never appear in them: each one travels as a parameter.
inline const std::set<std::string> kProgramStatements = {
    "begin transaction", "commit",
    "rollback",          kDeclareUnsoldItems,
    "fetch c_daiktai",   "close c_daiktai",
    kLookupItem,         kDeclareParticipants,
    "fetch c_dalyviai",  "close c_dalyviai",
    kInsertBid,          kMarkSold,
    kInsertParticipant,  kSearch,
    kDeclareReport,      "fetch c_kainos",
    "close c_kainos",    kDeclareAuctions,
    kFetchAuction,       kCloseAuctions,
    kInsertItem,         kDeclareItems,
    "fetch c_items",     "close c_items",
    kCountItem,          kDeleteBids,
    kDeleteItem,         kLookupAuction,
    kRenameAuction,
};

// The statements of a list that are not among the program's own texts.
inline std::vector<std::string> foreignStatements(const std::vector<std::string>& statements) {
    std::vector<std::string> foreign;
    for (const std::string& s : statements) {
        if (kProgramStatements.count(s) == 0) foreign.push_back(s);
    }
    return foreign;
}

// A text as an SQL literal: in quotes, each quote doubled. This is also how
// the server's log shows a text among a statement's parameters.
inline std::string quotedLiteral(const std::string& value) {
    std::string quoted = "'";
    for (char c : value) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    return quoted + "'";
}

}  // namespace testing_support::robustness
