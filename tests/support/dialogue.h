// The fixed texts of the dialogue, for building expected output.
#pragma once

#include <cstddef>
#include <string>

namespace testing_support {

inline const std::string kStartLine = "Programa pradeda darba\n";

// Start-up after a successful connection: the greeting has no newline of
// its own; the menu's leading newline ends it.
inline const std::string kConnected =
    "Programa pradeda darba\n"
    "CONNECTING TO DATABASE.\n"
    "Programa veikia! SQLCODE=0\n"
    " Sėkmingai prisijungete prie aukciono!";

inline const std::string kConnectionFailed =
    "Programa pradeda darba\n"
    "CONNECTING TO DATABASE.\n"
    "SQLCODE=-402\n";

inline const std::string kMenu =
    "\n1. Naujas kainos siūlymas\n"
    "2. Užregistruoti naują dalyvį\n"
    "3. Pridėti naują daiktą prie aukciono\n"
    "4. Pašalinti daiktą iš sąrašo\n"
    "5. Pakeisti aukciono pavadinimą\n"
    "6. Surasti dalyvį pagal vardą ir pavardę\n"
    "7. Rodyti visus dalyvio kainų siūlymus.\n"
    "0. Uždaryti programą\n"
    "Pasirinkite veiksmą: ";

inline const std::string kInvalidChoice = "Neteisingas pasirinkimas.\n";

// A listing cell: the value left-aligned and filled with blanks to at least
// width bytes (bytes, not letters: a Lithuanian letter takes two); a longer
// value stays whole.
inline std::string padded(const std::string& value, std::size_t width) {
    return value.size() >= width ? value : value + std::string(width - value.size(), ' ');
}

// A whole session's output: start-up, then the menu before each round's
// output. The rounds are what each menu choice printed, in order; the menu
// is shown once more before the final choice (0 or the input's end).
template <class... Rounds>
std::string session(const std::string& start, const Rounds&... rounds) {
    std::string out = start;
    ((out += kMenu, out += rounds), ...);
    out += kMenu;
    return out;
}

}  // namespace testing_support
