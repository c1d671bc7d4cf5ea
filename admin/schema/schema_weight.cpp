// Which differences from sql/schema.sql the operations live with. The
// program sends names and titles of at most 63 bytes, whole numbers within
// 32 bits and the texts "TRUE" and "FALSE", never a NULL and never an
// identifier of a new row; it reads every name and title into 63 bytes and
// every number into 32 bits, and no NULL. A difference is harmless when no
// such value is refused or read back differently; anything that may refuse
// some of them (a constraint, a unique index, a narrower type) is not,
// however well the one row that check tries fares.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>

#include "admin/common/pq.h"
#include "admin/schema/schema_items.h"
#include "admin/schema/schema_shape.h"

namespace admin {

namespace {

// The columns and how the statements use them.
const std::set<std::string> kNameColumns = {"pavadinimas", "vardas", "pavarde"};
const std::set<std::string> kIntegerColumns = {"aukciono_id", "daikto_id", "dalyvio_id", "suma",
                                               "kaina"};
// Columns no statement names.
const std::set<ItemKey> kUnnamedColumns = {{"kainos_siulymai", "siulymo_id"}};
// Identifiers the database must give, since no insert names them.
const std::set<ItemKey> kGivenByDatabase = {
    {"daiktas", "daikto_id"}, {"dalyvis", "dalyvio_id"}, {"kainos_siulymai", "siulymo_id"}};

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The column's attribute items begin with these after "column NAME ".
bool isAttribute(const std::string& rest) {
    return rest == "not null" || startsWith(rest, "default ") || startsWith(rest, "generated ");
}

bool has(const Items& existing, const std::string& table, const std::string& item) {
    return existing.count({table, item}) != 0;
}

// The column's type in the database; empty when it is not there.
std::string typeOf(const Items& existing, const std::string& table, const std::string& column) {
    const std::string prefix = "column " + column + " ";
    for (auto it = existing.lower_bound({table, prefix});
         it != existing.end() && it->first.first == table && startsWith(it->first.second, prefix);
         ++it) {
        std::string rest = it->first.second.substr(prefix.size());
        if (!isAttribute(rest)) return rest;
    }
    return "";
}

bool hasDefault(const Items& existing, const std::string& table, const std::string& column) {
    const std::string prefix = "column " + column + " ";
    for (auto it = existing.lower_bound({table, prefix});
         it != existing.end() && it->first.first == table && startsWith(it->first.second, prefix);
         ++it) {
        const std::string rest = it->first.second.substr(prefix.size());
        if (startsWith(rest, "default ") || startsWith(rest, "generated ")) return true;
    }
    return false;
}

// Whether a column of this type takes and gives back every value the
// statements send and read in it.
bool typeServes(const std::string& table, const std::string& column, const std::string& type) {
    if (type.empty()) return false;
    if (kUnnamedColumns.count({table, column}) != 0) return true;
    if (kNameColumns.count(column) != 0) {
        if (type == "text" || type == "character varying") return true;
        // varchar counts letters, and 63 bytes are never more than 63 letters.
        const std::string varchar = "character varying(";
        return startsWith(type, varchar) && std::atoi(type.c_str() + varchar.size()) >= 63;
    }
    if (kIntegerColumns.count(column) != 0) {
        if (type == "integer" || type == "bigint") return true;
        // A price is written as a double and read back as a plain numeral.
        return column == "kaina" && (type == "double precision" || type == "numeric");
    }
    if (column == "yra_laimetojas")
        return type == "boolean" || type == "text" || type == "character varying";
    return type == "boolean";  // yra_parduotas
}

// A check as the server prints it once a column's type changed: casts to
// text added, and the column in parentheses of its own.
std::string withoutCasts(std::string check) {
    for (const char* cast : {"::character varying", "::text"})
        for (std::size_t at = check.find(cast); at != std::string::npos; at = check.find(cast))
            check.erase(at, std::strlen(cast));
    for (std::size_t open = check.find('('); open != std::string::npos;
         open = check.find('(', open + 1)) {
        const std::size_t close = check.find(')', open);
        if (close == std::string::npos) break;
        const std::string inside = check.substr(open + 1, close - open - 1);
        const bool name =
            !inside.empty() &&
            inside.find_first_not_of("abcdefghijklmnopqrstuvwxyz_0123456789") == std::string::npos;
        // "(vardas)" alone, not a call's "octet_length(vardas)"
        const bool call = open > 0 && std::isalnum(static_cast<unsigned char>(check[open - 1]));
        if (name && !call) check.replace(open, close - open + 1, inside);
    }
    return check;
}

// The file's own check, printed another way.
bool isFileCheck(const std::string& table, const std::string& item) {
    if (!startsWith(item, "check ")) return false;
    for (const ShapeItem& shape : kSchemaShape)
        if (shape.table == table && withoutCasts(shape.item) == withoutCasts(item)) return true;
    return false;
}

// A primary key or unique constraint one of whose columns is an ID that
// the database gives each new row: the program's rows never meet it (a
// partitioned table's key, which must hold the partitioning column too).
bool keyOverGivenId(const std::string& table, const std::string& item) {
    std::string columns;
    for (const char* key : {"primary key (", "unique ("})
        if (startsWith(item, key)) columns = item.substr(std::strlen(key));
    if (columns.empty() || columns.back() != ')') return false;
    columns.pop_back();
    for (std::size_t at = 0; at <= columns.size();) {
        std::size_t end = columns.find(", ", at);
        if (end == std::string::npos) end = columns.size();
        if (kGivenByDatabase.count({table, columns.substr(at, end - at)}) != 0) return true;
        at = end + 2;
    }
    return false;
}

bool extraWorks(const std::string& table, const std::string& item, bool newColumn,
                const Items& existing) {
    const std::string column = columnOf(item);
    // A constraint or a unique index refuses some values, unless it is one
    // of the file's own, or a key over an ID the database gives.
    if (column.empty()) return isFileCheck(table, item) || keyOverGivenId(table, item);
    const std::string rest = item.substr(8 + column.size());
    if (newColumn) {
        // A column computed from the row: its expression may fail for
        // values the program sends (an overflow, a division).
        const std::string generated = "column " + column + " generated always as (";
        const auto found = existing.lower_bound({table, generated});
        if (found != existing.end() && found->first.first == table &&
            startsWith(found->first.second, generated))
            return false;
        // A column that no insert names must fill itself.
        return !has(existing, table, "column " + column + " not null") ||
               hasDefault(existing, table, column);
    }
    if (rest == "not null") return true;
    if (startsWith(rest, "generated always as (")) return kUnnamedColumns.count({table, column});
    if (startsWith(rest, "generated ")) return true;  // the other kind of identity
    // Another default: a new item may start as sold, which bid entry's
    // listing leaves out, though its ID still selects it.
    if (startsWith(rest, "default ")) return true;
    return typeServes(table, column, typeOf(existing, table, column));
}

bool missingWorks(const std::string& table, const std::string& item, const Items& existing) {
    const std::string column = columnOf(item);
    // A check, a key or a reference the file makes: without it nothing the
    // operations send is refused, though other clients may store what it
    // kept out.
    if (column.empty()) return true;
    const std::string rest = item.substr(8 + column.size());
    const bool notNull = has(existing, table, "column " + column + " not null");
    if (rest == "not null") return true;
    if (startsWith(rest, "default ")) return !notNull || hasDefault(existing, table, column);
    if (startsWith(rest, "generated ")) {
        if (kGivenByDatabase.count({table, column}) == 0) return true;
        return !notNull || hasDefault(existing, table, column);
    }
    return typeServes(table, column, typeOf(existing, table, column));
}

}  // namespace

bool operationsWorkWith(const ItemKey& key, bool onlyInDatabase, bool newColumn,
                        const Items& existing) {
    auto found = existing.find(key);
    if (onlyInDatabase && found != existing.end() && !found->second.works.empty())
        return asBool(found->second.works);
    return onlyInDatabase ? extraWorks(key.first, key.second, newColumn, existing)
                          : missingWorks(key.first, key.second, existing);
}

}  // namespace admin
