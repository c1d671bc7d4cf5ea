// The generated sessions' fixture, and what must hold of the stored rows
// after any session, however wrong its input: no bid without its item and
// participant, no winning bid for an item still on sale, and nothing
// changed that no operation changes (an item's title, price and auction, a
// participant, a bid, the set of auctions, a sold mark).
#pragma once

#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/database.h"

namespace testing_support::fuzz {

// Three auctions, four items (the third sold, with its winning bid), three
// participants and three bids. Identities start at 1 after resetDatabase().
inline void loadFixture() {
    resetDatabase();
    sql("INSERT INTO zekt4521.Aukcionas (Pavadinimas) VALUES"
        " ('Pavasario aukcionas'), ('Rudens aukcionas'), ('Senienos');"
        "INSERT INTO zekt4521.Daiktas (Aukciono_id, Pavadinimas, Kaina, Yra_parduotas) VALUES"
        " (1, 'Laikrodis', 1500, false), (1, 'Senas žemėlapis', 300, false),"
        " (2, 'Vaza', 80, true), (3, 'Knyga', 0, false);"
        "INSERT INTO zekt4521.Dalyvis (Vardas, Pavarde) VALUES"
        " ('Jonas', 'Jonaitis'), ('Ona', 'Onaite'), ('Petras', 'Petraitis');"
        "INSERT INTO zekt4521.Kainos_siulymai (Dalyvio_id, Daikto_id, Suma, Yra_laimetojas) VALUES"
        " (1, 1, 1550, false), (2, 1, 1600, false), (3, 3, 90, true);");
}

struct Item {
    bool sold;
    std::string fixed;  // auction, price and title: no operation changes them
};

struct Bid {
    std::string item;
    std::string participant;
    bool winning;
    std::string whole;  // every column
};

// The stored rows, keyed by their identifiers. Texts are JSON-quoted, so
// that no byte of a stored name can be mistaken for a separator.
struct Snapshot {
    std::map<std::string, std::string> auctions;
    std::map<std::string, Item> items;
    std::map<std::string, std::string> participants;
    std::map<std::string, Bid> bids;
};

inline std::vector<std::string> splitOn(const std::string& text, char separator,
                                        std::size_t maxParts) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (parts.size() + 1 < maxParts) {
        auto at = text.find(separator, start);
        if (at == std::string::npos) break;
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

// Each row of a query, split into its key (the first column) and the rest.
inline std::map<std::string, std::string> keyedRows(const std::string& query) {
    std::map<std::string, std::string> keyed;
    std::istringstream lines(rows(query));
    std::string line;
    while (std::getline(lines, line)) {
        auto parts = splitOn(line, '|', 2);
        keyed[parts[0]] = parts.size() > 1 ? parts[1] : "";
    }
    return keyed;
}

inline Snapshot takeSnapshot() {
    Snapshot s;
    s.auctions =
        keyedRows("SELECT Aukciono_id, to_json(Pavadinimas) FROM zekt4521.Aukcionas ORDER BY 1");
    for (const auto& [id, rest] :
         keyedRows("SELECT Daikto_id, Yra_parduotas, Aukciono_id || ' ' || Kaina || ' ' ||"
                   " to_json(Pavadinimas) FROM zekt4521.Daiktas ORDER BY 1")) {
        auto parts = splitOn(rest, '|', 2);
        s.items[id] = {parts[0] == "t", parts.size() > 1 ? parts[1] : ""};
    }
    s.participants = keyedRows(
        "SELECT Dalyvio_id, to_json(Vardas) || ' ' || to_json(Pavarde) FROM zekt4521.Dalyvis"
        " ORDER BY 1");
    for (const auto& [id, rest] :
         keyedRows("SELECT Siulymo_id, Daikto_id, Dalyvio_id, Yra_laimetojas, Suma"
                   " FROM zekt4521.Kainos_siulymai ORDER BY 1")) {
        auto parts = splitOn(rest, '|', 4);
        parts.resize(4);
        s.bids[id] = {parts[0], parts[1], parts[2] == "t", rest};
    }
    return s;
}

// Every stored row, one a line.
inline std::string describe(const Snapshot& s) {
    std::string text;
    for (const auto& [id, name] : s.auctions) text += "  auction " + id + ": " + name + "\n";
    for (const auto& [id, item] : s.items) {
        text += "  item " + id + ": " + item.fixed + (item.sold ? " sold" : "") + "\n";
    }
    for (const auto& [id, names] : s.participants)
        text += "  participant " + id + ": " + names + "\n";
    for (const auto& [id, bid] : s.bids) text += "  bid " + id + ": " + bid.whole + "\n";
    return text;
}

enum class Fault {
    HalfWritten,   // a bid without its item or participant, a winning bid for an unsold item
    Lost,          // a row gone that no operation deletes
    Changed,       // a value changed that no operation changes
    RefusedWrote,  // a session of refused entries changed the database
};

struct Inconsistency {
    Fault fault;
    std::string what;
};

inline std::vector<Inconsistency> inconsistencies(const Snapshot& before, const Snapshot& after,
                                                  bool refusedOnly) {
    std::vector<Inconsistency> found;
    auto add = [&](Fault fault, const std::string& what) { found.push_back({fault, what}); };

    for (const auto& [id, bid] : after.bids) {
        if (after.items.count(bid.item) == 0) {
            add(Fault::HalfWritten,
                "bid " + id + " names item " + bid.item + ", which does not exist");
        } else if (bid.winning && !after.items.at(bid.item).sold) {
            add(Fault::HalfWritten,
                "bid " + id + " wins item " + bid.item + ", which is still on sale");
        }
        if (after.participants.count(bid.participant) == 0) {
            add(Fault::HalfWritten,
                "bid " + id + " names participant " + bid.participant + ", who does not exist");
        }
    }
    for (const auto& [id, item] : before.items) {
        auto now = after.items.find(id);
        if (now == after.items.end()) continue;  // removal is an operation
        if (now->second.fixed != item.fixed) {
            add(Fault::Changed, "item " + id + " was " + item.fixed + ", is " + now->second.fixed);
        }
        if (item.sold && !now->second.sold) add(Fault::Changed, "item " + id + " is on sale again");
    }
    for (const auto& [id, names] : before.participants) {
        auto now = after.participants.find(id);
        if (now == after.participants.end()) {
            add(Fault::Lost, "participant " + id + " (" + names + ") is gone");
        } else if (now->second != names) {
            add(Fault::Changed, "participant " + id + " was " + names + ", is " + now->second);
        }
    }
    for (const auto& [id, name] : before.auctions) {
        if (after.auctions.count(id) == 0)
            add(Fault::Lost, "auction " + id + " (" + name + ") is gone");
    }
    for (const auto& [id, name] : after.auctions) {
        if (before.auctions.count(id) == 0) add(Fault::Changed, "auction " + id + " appeared");
    }
    for (const auto& [id, bid] : before.bids) {
        auto now = after.bids.find(id);
        if (now == after.bids.end()) {
            // A bid goes only with its item.
            if (after.items.count(bid.item) != 0) {
                add(Fault::Lost, "bid " + id + " is gone, its item " + bid.item + " is not");
            }
        } else if (now->second.whole != bid.whole) {
            add(Fault::Changed, "bid " + id + " was " + bid.whole + ", is " + now->second.whole);
        }
    }
    if (refusedOnly && describe(before) != describe(after)) {
        add(Fault::RefusedWrote, "every entry was refused, yet the database changed from\n" +
                                     describe(before) + "to\n" + describe(after));
    }
    return found;
}

inline const char* faultName(Fault fault) {
    switch (fault) {
        case Fault::HalfWritten: return "half-written";
        case Fault::Lost: return "lost";
        case Fault::Changed: return "changed";
        case Fault::RefusedWrote: return "written by refused input";
    }
    return "";
}

inline std::ostream& operator<<(std::ostream& out, Fault fault) { return out << faultName(fault); }

}  // namespace testing_support::fuzz
