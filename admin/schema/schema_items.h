// The items of the schema zekt4521 as the catalogs describe them, in the
// form of kSchemaShape, and whether the program's operations still work
// with a difference between them and sql/schema.sql.
#pragma once

#include <map>
#include <string>
#include <utility>

namespace admin {

struct ItemFacts {
    std::string fix;    // the statement that takes the item away; empty: none plainly does
    std::string works;  // "t" or "f" where the catalogs alone tell; empty: judged by the item
};

using ItemKey = std::pair<std::string, std::string>;  // table, item
using Items = std::map<ItemKey, ItemFacts>;

// The column an item of a table describes ("column NAME ..."), or empty
// for a constraint.
inline std::string columnOf(const std::string& item) {
    if (item.compare(0, 7, "column ") != 0) return "";
    return item.substr(7, item.find(' ', 7) - 7);
}

// Whether every operation still works when the item (table, item) is in
// the database but not in the file (onlyInDatabase), or in the file but
// not in the database: false where some or all of the values the
// operations send, or the rows they read, then fail. newColumn: the item
// is of a column that the file does not make at all.
bool operationsWorkWith(const ItemKey& key, bool onlyInDatabase, bool newColumn,
                        const Items& existing);

}  // namespace admin
